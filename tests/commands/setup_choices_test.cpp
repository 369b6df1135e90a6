/*
 * Runs apply_setup against real files in a temporary folder and judges it by what it leaves there.
 * A test lists the printers Windows should report, may seed config.json, then passes a choice file
 * to the role and reads the stored JSON and the captured log back. KESTRELINK_DIR is set before
 * each test body, so the folder handle, the seeded settings and the read-back all mean one
 * directory. Runs within a test build on each other through config.json, unless the test writes or
 * removes it in between.
 */
#include "commands/setup_choices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/blocked_file.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/spool_writer.h"
#include "support/temp_dir.h"
#include "support/test_printers.h"
#include "util/errors.h"
#include "util/json.h"

namespace kestrelink {
namespace {

using test::LogCapture;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using Enabled = std::map<std::string, bool>;

// A data folder and printers of the test's own that are neither virtual nor network.
class ApplySetup : public ::testing::Test {
protected:
    void SetUp() override { env.set("KESTRELINK_DIR", (tmp / "data" / "deep").string()); }

    // The data folder as each run of the role holds it, made first when missing.
    OwnFolder held() const {
        // An existing folder is accepted, so a test may run the role several times. The line-end
        // test deletes the whole tree between its cases and relies on the folder being made again
        // here.
        std::filesystem::create_directories(tmp / "data" / "deep");
        return OwnFolder::open((tmp / "data" / "deep").string());
    }

    // Each printer gets its port name from its position, so {"Canon", "HP"} sit on USB001 and
    // USB002. Call it before apply(), because the role compares this list with the stored entries.
    void printers(const std::vector<std::string>& names) {
        Json list = Json::array();
        for (size_t i = 0; i < names.size(); ++i)
            list.push_back(test::spool_printer(names[i], "USB00" + std::to_string(i + 1)));
        spooler.list(list);
    }

    // The object becomes the whole file: a key the test leaves out is absent on disk when the role
    // loads it.
    void config(const Json& data) { write_file(tmp / "data" / "deep" / "config.json", json_dump(data)); }

    // Parses the file anew at each call, so a check sees what reached the disk and not what the
    // role held in memory.
    Json saved() const { return json_parse(read_file(tmp / "data" / "deep" / "config.json")); }

    Enabled enabled() const {
        Enabled e;
        // The parsed document needs a name here: items() refers into it, and a temporary would be
        // gone before the loop body ran. An entry that is no object has no "enabled" to index, so
        // the test that stores one reads its values directly.
        Json data = saved();
        for (auto& [name, s] : data["printers"].items())
            e[name] = s["enabled"].get<bool>();
        return e;
    }

    // The choice file lies beside the data folder, not in it, so the role's own files stay apart
    // from its input. The folder handle is a temporary that ends with the return statement, before
    // the caller checks the files.
    int apply(const std::string& choices) {
        write_file(tmp / "choices.txt", choices);
        return apply_setup((tmp / "choices.txt").string(), held());
    }

    // Declared first and so destroyed last: the folder is still there while the environment and
    // the printers are being undone.
    TempDir tmp;
    ScopedEnv env;
    test::TestPrinters spooler;
};

// The four texts differ only in the mark at the start and in the line ends. Splitting at LF alone
// would turn the CR case into one line whose share name swallowed all the rest.
TEST_F(ApplySetup, ByteOrderMarkAndEveryLineEndGiveTheSameResult) {
    const std::vector<std::string> lines = {"share=Canon", "known=HP", "auto_update=0", "auto_share_new=0"};
    struct Case {
        std::string name, bom, eol;
    } cases[] = {
        {"LF", "", "\n"}, {"BOM CR LF", "\xEF\xBB\xBF", "\r\n"}, {"CR", "", "\r"}, {"BOM CR", "\xEF\xBB\xBF", "\r"}};
    std::string first;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must start without a config.json. Otherwise the printers would no longer be
        // new, HP would already be unshared, and the later cases would pass without their text
        // having been read.
        std::filesystem::remove_all(tmp / "data");
        printers({"Canon", "HP", "Epson"});
        std::string text = c.bom;
        for (const auto& l : lines)
            text += l + c.eol;
        LogCapture log;
        EXPECT_EQ(apply(text), 0);
        // New printers were shared by the old auto_share_new before the file was read.
        EXPECT_EQ(enabled(), (Enabled{{"Canon", true}, {"HP", false}, {"Epson", true}}));
        EXPECT_FALSE(saved()["auto_update"].get<bool>());
        EXPECT_FALSE(saved()["auto_share_new"].get<bool>());
        // Epson is shared as well, but the line lists just the names that came from share= lines.
        EXPECT_TRUE(log.has(Level::Info, "Установщик: сетевые принтеры — Canon"));
        std::string file = read_file(tmp / "data" / "deep" / "config.json");
        // The first case supplies the reference text. Comparing whole files also catches
        // differences in key order or layout that enabled() would not show.
        if (first.empty()) first = file;
        EXPECT_EQ(file, first);
    }
}

TEST_F(ApplySetup, ASwitchIsOnOnlyForOneWithBlanksAroundIt) {
    struct Case {
        std::string lines;  // "@" stands for the switch's key
        // "before" is stored under both switches ahead of the run and "after" is expected under
        // both. They are equal only in the rows that must change nothing.
        bool before, after;
    } cases[] = {
        {"@=1 \n", false, true},     {"@= 1\t\r\n", false, true},    {"@=0\n", true, false},
        {"@=true\n", true, false},   {"@=\n", true, false},          {"@\n", true, false},
        {"@=1\n@=0\n", true, false},                                  // the last line wins
        {"@=0\n@=1", false, true},   {" @=1\n@ =1\n", false, false},  // keys are compared exactly
        {"share=X\n", true, true},                                    // no line: unchanged
    };
    // Replaces each "@" in turn until none is left. The loop ends only because the key contains no
    // "@" itself.
    auto with_key = [](std::string text, const std::string& key) {
        for (size_t at; (at = text.find('@')) != std::string::npos;)
            text.replace(at, 1, key);
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        config({{"auto_update", c.before}, {"auto_share_new", c.before}});
        // The extra line end keeps the halves apart: "@=0\n@=1" has none of its own, and its last
        // line would run into the next key. The same row leaves the file's final line without an
        // end, and that line must count too.
        apply(with_key(c.lines, "auto_update") + "\n" + with_key(c.lines, "auto_share_new"));
        EXPECT_EQ(saved()["auto_update"].get<bool>(), c.after);
        EXPECT_EQ(saved()["auto_share_new"].get<bool>(), c.after);
    }
}

// Kyocera is named by both kinds of line and ends up shared because share= comes last. "Gone" is
// not among the Windows printers but still has an entry, so it changes as well. Epson is not named
// and keeps its value.
TEST_F(ApplySetup, OnlyNamedPrintersChangeAndUnknownNamesAddNothing) {
    printers({"HP", "Canon", "Epson", "Kyocera"});
    config({{"printers",
             {{"HP", {{"enabled", false}, {"port", 9100}, {"queue", "hp"}, {"split_idle_ms", 0}}},
              {"Canon", {{"enabled", true}, {"port", 9101}, {"queue", "canon"}, {"split_idle_ms", 0}}},
              {"Epson", {{"enabled", true}, {"port", 9102}, {"queue", "epson"}, {"split_idle_ms", 0}}},
              {"Kyocera", {{"enabled", false}, {"port", 9103}, {"queue", "kyocera"}, {"split_idle_ms", 0}}},
              {"Gone", {{"enabled", false}, {"port", 9104}, {"queue", "gone"}, {"split_idle_ms", 0}}}}}});
    LogCapture log;
    // "HP " with its trailing blank is another printer than "HP"; "Ghost" has no entry at all.
    apply("share=HP \nknown=Canon\nshare=Ghost\nshare=Gone\nknown=Kyocera\nshare=Kyocera\n");
    // The maps must match exactly, which also proves that no entry was added for "HP " or "Ghost".
    EXPECT_EQ(enabled(),
              (Enabled{{"HP", false}, {"Canon", false}, {"Epson", true}, {"Kyocera", true}, {"Gone", true}}));
    // The log repeats the names as asked for, with or without an entry. The blank before the comma
    // belongs to the name "HP ".
    EXPECT_TRUE(log.has(Level::Info, "Установщик: сетевые принтеры — Ghost, Gone, HP , Kyocera"));
}

// A repeated name is listed once, and capitals sort before small letters, which sort before
// Cyrillic. "нет" stands for having no name at all, so a single empty name logs an empty list
// instead.
TEST_F(ApplySetup, LogLineListsSharedNamesInCodePointOrderOrNone) {
    struct Case {
        std::string lines, logged;
    } cases[] = {
        {"share=Яндекс\nshare=Zebra\nshare=canon\nshare=Canon\nshare=Zebra\n", "Canon, Zebra, canon, Яндекс"},
        {"known=Canon\nauto_update=1\n", "нет"},
        {"", "нет"},
        // An empty name is a name: it sorts first and is listed like any other.
        {"share=\nshare=Офис\n", ", Офис"},
        {"share=Офис\nshare=\nshare=Бар\n", ", Бар, Офис"},
        {"share=\n", ""},
    };
    for (const auto& c : cases) {
        LogCapture log;
        apply(c.lines);
        std::vector<std::string> lines;
        // Other messages of the run are left out, and comparing whole vectors then demands exactly
        // one line from the installer per run.
        for (const auto& r : log.records())
            if (r.message.starts_with("Установщик:")) lines.push_back(r.message);
        EXPECT_EQ(lines, std::vector<std::string>{"Установщик: сетевые принтеры — " + c.logged}) << c.lines;
    }
}

// With no printer listed for Windows, the name can only be matched through its stored entry.
TEST_F(ApplySetup, NoPrintersInWindowsStillChangesTheConfiguredOnes) {
    config(
        {{"printers", {{"Старый", {{"enabled", false}, {"port", 9100}, {"queue", "staryi"}, {"split_idle_ms", 0}}}}}});
    apply("share=Старый\n");
    EXPECT_EQ(enabled(), (Enabled{{"Старый", true}}));
}

// Near the top of the port range a printer may get no port; sharing it then would leave the
// service a shared printer it cannot listen for.
TEST_F(ApplySetup, APrinterWithoutAPortStaysUnshared) {
    printers({"Новый", "Canon"});
    // 65535 is the highest port number and LPD takes it, so a search that starts there finds
    // nothing for the new printer. Canon keeps its stored 9100 and can be shared as usual.
    config({{"first_raw_port", 65535},
            {"lpd_port", 65535},
            {"printers",
             {{"Старый", {{"enabled", false}, {"port", nullptr}, {"queue", "staryi"}, {"split_idle_ms", 0}}},
              {"Canon", {{"enabled", false}, {"port", 9100}, {"queue", "canon"}, {"split_idle_ms", 0}}}}}});
    LogCapture log;
    apply("share=Новый\nshare=Старый\nshare=Canon\n");
    EXPECT_EQ(enabled(), (Enabled{{"Старый", false}, {"Canon", true}, {"Новый", false}}));
    EXPECT_TRUE(saved()["printers"]["Новый"]["port"].is_null());
    EXPECT_TRUE(log.has(Level::Warning, "Новый принтер «Новый»: нет свободного порта"));
}

// A hand edit left an entry that is no settings object: it is kept as written, the others change.
TEST_F(ApplySetup, AnEntryThatIsNoObjectStaysAsWritten) {
    config({{"printers",
             {{"Старый", "текст"},
              {"Canon", {{"enabled", false}, {"port", 9100}, {"queue", "canon"}, {"split_idle_ms", 0}}}}}});
    EXPECT_EQ(apply("share=Старый\nshare=Canon\n"), 0);
    EXPECT_EQ(saved()["printers"]["Старый"], "текст");
    EXPECT_EQ(saved()["printers"]["Canon"]["enabled"], true);
}

TEST_F(ApplySetup, UnreadableChoiceFileFailsAfterTheNewPrintersWereSaved) {
    printers({"Canon"});
    // The new printer is stored before the choice file is opened, so Canon's entry outlives the
    // exception.
    EXPECT_THROW(apply_setup((tmp / "missing.txt").string(), held()), OsError);
    EXPECT_EQ(enabled(), (Enabled{{"Canon", true}}));
    LogCapture log;
    EXPECT_THROW(apply_setup(tmp.path().string(), held()), OsError);  // a folder is no choice file
    EXPECT_FALSE(log.has(Level::Info, "Установщик: "));

    config({{"auto_update", true}});
    // The byte FF cannot occur in UTF-8. The whole file is refused for it, including the valid
    // auto_update line that stands before it.
    EXPECT_THROW(apply("auto_update=0\nshare=\xFF\n"), ValidationError);
    EXPECT_TRUE(saved()["auto_update"].get<bool>());
}

// Choices that cannot be saved are not taken: config.json keeps its bytes and no line names the
// shared printers.
TEST_F(ApplySetup, ChoicesThatCannotBeSavedLeaveTheFileAsItWas) {
    printers({"Canon"});
    // Canon already has an entry, so there is no new printer to store first and the file can be
    // compared byte for byte.
    config({{"auto_update", true},
            {"printers", {{"Canon", {{"enabled", false}, {"port", 9100}, {"queue", "canon"}, {"split_idle_ms", 0}}}}}});
    const std::string before = read_file(tmp / "data" / "deep" / "config.json");
    const std::filesystem::path temporary = tmp / "data" / "deep" / "config.json.tmp";
    LogCapture log;
    {
        // The save goes through config.json.tmp, so blocking that path makes it fail before
        // config.json is touched. The block ends with this scope, since the run below has to
        // succeed.
        const test::BlockedFile refused(temporary);
        EXPECT_THROW(apply("share=Canon\nauto_update=0\n"), OsError);
    }
    EXPECT_EQ(read_file(tmp / "data" / "deep" / "config.json"), before);
    EXPECT_FALSE(log.has("Установщик: "));

    // A later run applies its own line alone: the refused share and auto_update=0 must not turn up
    // with it.
    EXPECT_EQ(apply("auto_share_new=0\n"), 0);
    EXPECT_EQ(enabled(), (Enabled{{"Canon", false}}));
    EXPECT_TRUE(saved()["auto_update"].get<bool>());
    EXPECT_FALSE(saved()["auto_share_new"].get<bool>());
}

}  // namespace
}  // namespace kestrelink
