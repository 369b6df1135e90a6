/*
 * Pins down how Config loads, keeps and saves config.json. The tests build a Config on a path in a
 * temporary folder, look at its `data`, its `unreadable` flag and the captured log, then save and
 * compare what lies on disk. Loading can fall back to the defaults in three ways: the file is
 * missing, its content is bad and is kept as a .bad copy, or the system refuses the read and saves
 * are then blocked. Saving goes through a .tmp name beside the file, which two tests occupy to
 * make it fail. change() must leave memory and disk alone unless its save succeeds.
 */
#include "common/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "common/constants.h"
#include "support/blocked_file.h"
#include "support/error_text.h"
#include "support/full_disk.h"
#include "support/log_capture.h"
#include "support/refused_read.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file_open.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::names_in;
using test::read_file;
using test::TempDir;
using test::write_file;

// Returns a vector, not a set, so comparing the result also checks the order of the keys.
std::vector<std::string> keys_of(const Json& j) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items())
        keys.push_back(k);
    return keys;
}

// The order matters and is not alphabetical: both DEFAULT_CONFIG() and every saved file must list
// their keys this way.
const std::vector<std::string> DEFAULT_KEYS = {"panel_port",     "lpd_enabled",    "lpd_port",      "first_raw_port",
                                               "auto_share_new", "admin_password", "allow_from",    "discovery",
                                               "share_drivers",  "auto_update",    "update_feed",   "scan_extra",
                                               "printers",       "folders",        "folder_clients"};

// GoogleTest builds a new fixture for each test, so every test starts in its own empty folder.
// Tests that loop over cases share that folder and must reset the files themselves.
class ConfigFile : public ::testing::Test {
protected:
    std::string path() const { return (dir / "config.json").string(); }
    // Where Config keeps content it could read but not use.
    std::string bad() const { return path() + ".bad"; }
    std::set<std::string> names() const { return names_in(dir.path()); }

    TempDir dir;
};

TEST_F(ConfigFile, MissingFileGivesDefaultsSilently) {
    LogCapture log;
    Config cfg(path());
    EXPECT_EQ(cfg.data, DEFAULT_CONFIG());
    EXPECT_EQ(keys_of(cfg.data), DEFAULT_KEYS);
    EXPECT_EQ(cfg.data["update_feed"], FEED);
    EXPECT_TRUE(log.records().empty());
    // Loading alone must not create the file; only a save does.
    EXPECT_FALSE(fs::exists(path()));
    EXPECT_FALSE(cfg.unreadable);
}

TEST_F(ConfigFile, SavedFormIsExact) {
    Config cfg(path());
    cfg.save();
    // The exact bytes: CRLF line ends, two spaces per level, empty objects as {} and no line break
    // after the last brace. FEED is wrapped in std::string because two plain literals cannot be
    // joined with +.
    const std::string defaults =
        "{\r\n"
        "  \"panel_port\": 8100,\r\n"
        "  \"lpd_enabled\": true,\r\n"
        "  \"lpd_port\": 515,\r\n"
        "  \"first_raw_port\": 9100,\r\n"
        "  \"auto_share_new\": true,\r\n"
        "  \"admin_password\": \"\",\r\n"
        "  \"allow_from\": \"\",\r\n"
        "  \"discovery\": true,\r\n"
        "  \"share_drivers\": true,\r\n"
        "  \"auto_update\": true,\r\n"
        "  \"update_feed\": \"" +
        std::string(FEED) +
        "\",\r\n"
        "  \"scan_extra\": \"\",\r\n"
        "  \"printers\": {},\r\n"
        "  \"folders\": {},\r\n"
        "  \"folder_clients\": {}\r\n"
        "}";
    EXPECT_EQ(read_file(path()), defaults);
    EXPECT_FALSE(fs::exists(path() + ".tmp"));

    cfg.data["printers"]["Принтер Кухня"] = {
        {"enabled", true}, {"port", 9100}, {"queue", "printer_kuhnya"}, {"split_idle_ms", 0}, {"title", "Кухня «2»"}};
    cfg.save();
    const std::string text = read_file(path());
    EXPECT_NE(text.find("  \"printers\": {\r\n"
                        "    \"Принтер Кухня\": {\r\n"
                        "      \"enabled\": true,\r\n"
                        "      \"port\": 9100,\r\n"
                        "      \"queue\": \"printer_kuhnya\",\r\n"
                        "      \"split_idle_ms\": 0,\r\n"
                        "      \"title\": \"Кухня «2»\"\r\n"
                        "    }\r\n"
                        "  },\r\n"),
              std::string::npos)
        << text;

    // Loading the saved file gives the same data, and saving that gives the same bytes.
    Config again(path());
    EXPECT_EQ(again.data, cfg.data);
    again.save();
    EXPECT_EQ(read_file(path()), text);
}

// The merge works on top-level keys only. A printer given as {"port": 9300} stays exactly that,
// with no other fields filled in, and a wrong type such as "9100" for a number is taken as it is.
TEST_F(ConfigFile, FileKeysReplaceDefaultsWhole) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> keys;  // after the save
        Json expect;                    // the defaults with these keys replaced or added
    };
    // Known keys keep their default place whatever their order in the file, and unknown ones
    // follow in file order: zz_extra, panel_port, a_extra is saved as the defaults with panel_port
    // 8200 first, then zz_extra, then a_extra.
    const Case cases[] = {
        {"only lpd_port", R"({"lpd_port": 616})", DEFAULT_KEYS, {{"lpd_port", 616}}},
        {"unknown key",
         R"({"zz_extra": [1, "два"], "panel_port": 8200, "a_extra": null})",
         [] {
             auto k = DEFAULT_KEYS;
             k.push_back("zz_extra");
             k.push_back("a_extra");
             return k;
         }(),
         {{"panel_port", 8200}, {"zz_extra", {1, "два"}}, {"a_extra", nullptr}}},
        {"printers only",
         R"({"printers": {"HP": {"port": 9300}}})",
         DEFAULT_KEYS,
         {{"printers", {{"HP", {{"port", 9300}}}}}}},
        {"values taken without checks",
         R"({"first_raw_port": "9100", "discovery": "no"})",
         DEFAULT_KEYS,
         {{"first_raw_port", "9100"}, {"discovery", "no"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path(), c.file);
        LogCapture log;
        Config cfg(path());
        // The same overlay the load should do, built independently: start from the defaults, then
        // replace or append each key of the case.
        Json expect = DEFAULT_CONFIG();
        for (const auto& [k, v] : c.expect.items())
            expect[k] = v;
        EXPECT_EQ(cfg.data, expect);
        EXPECT_TRUE(log.records().empty());

        cfg.save();
        const Json saved = json_parse(read_file(path()));
        EXPECT_EQ(keys_of(saved), c.keys);
        EXPECT_EQ(saved, expect);
    }
}

// `a` is never saved, so there is still no file and `b` can only get its data from the defaults.
// If the two shared one object, X or port 1 would show up in `b`.
TEST_F(ConfigFile, DefaultsAreNeverShared) {
    Config a(path());
    a.data["printers"]["X"] = 1;
    a.data["lpd_port"] = 1;
    Config b(path());
    EXPECT_EQ(b.data, DEFAULT_CONFIG());
}

TEST_F(ConfigFile, UnreadableFileIsKeptAsBadAndDefaultsUsed) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Some of these are well-formed JSON and must be rejected all the same: the list because the
    // top level has to be an object, and the 32,000 balanced brackets because of their depth. The
    // byte-order mark spoils an otherwise good file too.
    const Case cases[] = {
        {"not UTF-8", "{\"admin_password\": \"\xff\xfe\"}"},
        {"not JSON", "{\"printers\": {\"HP\": {\"port\": 9100}},"},
        {"byte-order mark", "\xEF\xBB\xBF{\"lpd_port\": 616}"},
        {"list at the top", "[1, 2]"},
        {"empty file", ""},
        {"nested 32,000 deep", "{\"printers\": " + std::string(32000, '[') + std::string(32000, ']') + "}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bad content replaces an older .bad copy, so the newest unusable file is the one kept.
        write_file(bad(), "an older copy");
        write_file(path(), c.bytes);
        LogCapture log;
        Config cfg(path());
        EXPECT_EQ(cfg.data, DEFAULT_CONFIG());
        EXPECT_TRUE(cfg.unreadable);
        EXPECT_EQ(read_file(bad()), c.bytes);
        const auto records = log.records();
        // ASSERT rather than EXPECT, since records[0] below must exist.
        ASSERT_EQ(records.size(), 1u);
        const std::string& line = records[0].message;
        EXPECT_EQ(records[0].level, Level::Error);
        // rfind with position 0 looks only at the start of the line, so 0 means the line begins
        // with this text. The reason in the middle differs by case and is not compared.
        EXPECT_EQ(line.rfind("Не прочитал " + path() + ": ", 0), 0u) << line;
        EXPECT_TRUE(line.ends_with(" — беру настройки по умолчанию")) << line;

        // The next save writes the defaults, but the user's file survives beside it.
        cfg.save();
        EXPECT_EQ(json_parse(read_file(path())), DEFAULT_CONFIG());
        EXPECT_EQ(read_file(bad()), c.bytes);
    }
}

// A read the system refuses says nothing against the file: nothing copies it aside (an older
// copy of a file that was bad stays as it was) and no save ever replaces it, also where a
// rename could.
TEST_F(ConfigFile, AFileTheSystemRefusesToReadIsNeverReplaced) {
    const std::string bytes = R"({"admin_password": "секрет", "lpd_port": 616})";
    // `make` returns shared_ptr<void> so that cases can hold different kinds of blocker, or none:
    // the folder refuses reads by itself and returns null.
    struct Case {
        const char* what;
        std::function<std::shared_ptr<void>()> make;  // makes config.json; it is refused while this lives
        std::function<bool()> kept;                   // config.json is as it was made, once let go
    };
    const Case cases[] = {
        {"a folder in its place",
         [&] {
             write_file(dir / "config.json" / "entry", "x");
             return nullptr;
         },
         [&] { return read_file(dir / "config.json" / "entry") == "x"; }},
        {"refused reads, where a rename could replace it (Windows: held, shared for deletion alone; Linux: a "
         "socket)",
         [&] { return std::make_shared<test::RefusedRead>(dir / "config.json", bytes); },
         [&] { return test::refused_file_kept(dir / "config.json", bytes); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(bad(), "an older copy");
        // Declared outside the inner block so that it outlives the Config and the read stays
        // refused through every save attempt.
        std::shared_ptr<void> refusal = c.make();
        {
            LogCapture log;
            Config cfg(path());
            EXPECT_EQ(cfg.data, DEFAULT_CONFIG());
            EXPECT_TRUE(cfg.unreadable);
            const auto records = log.records();
            ASSERT_EQ(records.size(), 1u) << "no copy is tried";
            EXPECT_EQ(records[0].level, Level::Error);
            const std::string& line = records[0].message;
            // The line says what happens to the file, not that the defaults will be saved over it.
            const std::string head = "Не прочитал " + path() + ": ",
                              tail = " — файл оставлен как есть, настройки в него не сохраняются";
            ASSERT_TRUE(line.starts_with(head) && line.ends_with(tail)) << line;
            // Cuts the bare reason out of the log line. The head and tail were asserted first, so
            // the length passed to substr fits, and the errors thrown below must carry this same
            // text.
            const std::string said = line.substr(head.size(), line.size() - head.size() - tail.size());

            // Every save throws the read's own error and writes nothing, and so does the check of
            // the service's start.
            cfg.data["printers"]["HP"] = {{"enabled", true}};
            // Twice, because a first failed save must not clear the refusal and let a second one
            // through.
            for (int round = 0; round < 2; ++round)
                EXPECT_EQ(test::error_text<OsError>([&] { cfg.save(); }), said);
            EXPECT_EQ(test::error_text<OsError>([&] { cfg.throw_if_refused(); }), said);
            EXPECT_EQ(names(), (std::set<std::string>{"config.json", "config.json.bad"})) << "no temporary is left";
        }
        // Let go before `kept` looks at the file, since the blocker would refuse that read as
        // well.
        refusal.reset();
        EXPECT_TRUE(c.kept());
        EXPECT_EQ(read_file(bad()), "an older copy");
        // remove_all, because config.json is a folder in the first case, and the next case needs
        // the name free.
        fs::remove_all(dir / "config.json");
    }
}

// Config on the bad `bytes` in `folder`/config.json, whose copy cannot be made until `let_go`
// ran: no copy cut short is left (`older`, a whole older copy, stays), and every save is refused
// naming the file and why, until one after `let_go` keeps the copy whole and then writes.
void replaced_only_once_kept(const fs::path& folder, const std::string& bytes, const std::function<void()>& let_go,
                             const std::optional<std::string>& older) {
    const std::string path = utf8_of(folder / "config.json");
    // Taken before the Config exists, so any temporary or partial copy it leaves shows up as an
    // extra name.
    const std::set<std::string> names = names_in(folder);
    LogCapture log;
    Config cfg(path);
    EXPECT_EQ(cfg.data, DEFAULT_CONFIG());
    EXPECT_TRUE(cfg.unreadable);
    EXPECT_TRUE(log.has(Level::Warning, "Копия " + path + ".bad не сохранена: ["));
    const auto older_copy_stays = [&] {
        if (older) {
            EXPECT_EQ(read_file(folder / "config.json.bad"), *older);
        }
        EXPECT_EQ(names_in(folder), names) << "no temporary is left";
    };
    older_copy_stays();

    // A value unlike the default lets the last check tell this edit from plain defaults being
    // written.
    cfg.data["lpd_port"] = 617;
    // The second round shows that a failed attempt does not count as having kept the copy.
    for (int round = 0; round < 2; ++round) {
        const std::string said = test::error_text<OsError>([&] { cfg.save(); });
        EXPECT_TRUE(said.starts_with("файл «" + path + "» не заменён: он не прочитался, а копию «" + path +
                                     ".bad» сохранить не удалось ([") &&
                    said.ends_with(")"))
            << said;
        // EXPECT_TRUE on the comparison keeps a failure short; EXPECT_EQ would print both texts,
        // up to 250 KB each.
        EXPECT_TRUE(read_file(path) == bytes) << "config.json is changed";
        older_copy_stays();
    }

    let_go();
    // The same Config recovers without being loaded again: this save first makes the copy that
    // failed before, then writes the file with the edit made in between.
    cfg.save();
    EXPECT_TRUE(read_file(folder / "config.json.bad") == bytes) << "the copy is not whole";
    Json expect = DEFAULT_CONFIG();
    expect["lpd_port"] = 617;
    EXPECT_EQ(json_parse(read_file(path)), expect);
#ifndef _WIN32
    // Exactly 0600: equality also fails if group or others get any bit.
    EXPECT_EQ(fs::status(folder / "config.json.bad").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << "the copy holds the password";
#endif
}

TEST_F(ConfigFile, BadContentIsReplacedOnlyOnceItsCopyIsWhole) {
    const std::string bytes = "{\"admin_password\": \"секрет\", \"printers\": {\"HP\": ";
    write_file(path(), bytes);
    // Occupies the copy's own name. The shared_ptr lets the callback below free it at the chosen
    // moment.
    auto taken = std::make_shared<test::BlockedFile>(dir / "config.json.bad");
    replaced_only_once_kept(
        dir.path(), bytes, [&] { taken.reset(); }, std::nullopt);
}

// The disk of a user whose config.json was cut short: 250 KB of it do not fit into the 100 KB
// left, where the defaults would.
TEST_F(ConfigFile, BadContentOnAFullDiskIsReplacedOnlyOnceItsCopyIsWhole) {
    // The text ends after a comma with its braces still open, so it is bad content however many
    // printers the loop adds.
    std::string bytes = "{\"admin_password\": \"секрет\", \"printers\": {";
    for (int i = 0; bytes.size() < 250'000; ++i)
        bytes +=
            "\"Принтер " + std::to_string(i) + "\": {\"enabled\": true, \"port\": " + std::to_string(9100 + i) + "}, ";
    const std::optional<int> r = test::on_small_disk([&](const fs::path& disk) {
        const fs::path folder = disk / "data";
        write_file(folder / "config.json", bytes);
        write_file(folder / "config.json.bad", "an older copy");
        // Filled only after both files are written, so the space left is what a new copy would
        // have to fit into.
        const fs::path filler = test::fill_up(disk, 100 << 10);
        replaced_only_once_kept(
            folder, bytes, [&] { fs::remove(filler); }, "an older copy");
        // Turns failed expectations inside the callback into a result the test can check: 0 for
        // none, 1 for some. An empty optional means there was no small disk, and the test is
        // skipped.
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    if (!r) GTEST_SKIP() << test::NO_SMALL_DISK;
    EXPECT_EQ(r, 0) << "the failures are printed above";
}

TEST_F(ConfigFile, FailedSaveLeavesOldFileWholeAndRaises) {
    write_file(path(), R"({"lpd_port": 616})");
    Config cfg(path());
    cfg.data["printers"]["HP"] = {{"enabled", true}};
    // A folder at the temporary's name makes the write fail before config.json is touched.
    fs::create_directory(path() + ".tmp");  // the temporary file cannot be written
    EXPECT_THROW(cfg.save(), OsError);
    EXPECT_EQ(read_file(path()), R"({"lpd_port": 616})");
    // Unlike change(), a failed save() does not roll back edits made directly in `data`, so the
    // retry below still writes HP.
    EXPECT_TRUE(cfg.data["printers"].contains("HP"));

    fs::remove(path() + ".tmp");
    cfg.save();
    const Json saved = json_parse(read_file(path()));
    EXPECT_EQ(keys_of(saved), DEFAULT_KEYS);
    EXPECT_EQ(saved["lpd_port"], 616);
    EXPECT_EQ(saved["printers"]["HP"]["enabled"], true);
}

// save(next) writes its argument without adopting it, so the plain save() afterwards puts 616 back
// over the 617 on disk.
TEST_F(ConfigFile, SavingACopyLeavesDataAlone) {
    write_file(path(), R"({"lpd_port": 616})");
    Config cfg(path());
    const Json before = cfg.data;
    Json next = cfg.data;
    next["lpd_port"] = 617;
    cfg.save(next);
    EXPECT_EQ(cfg.data, before);
    EXPECT_EQ(json_parse(read_file(path())), next);
    cfg.save();
    EXPECT_EQ(json_parse(read_file(path())), before);
}

// A change counts once it is saved: whatever stops it on the way leaves the data and the file
// as they were, and the next change that is saved carries nothing of it.
TEST_F(ConfigFile, AChangeThatIsNotSavedChangesNothing) {
    struct Case {
        const char* what;
        std::function<bool(Json&)> edit;
        bool refused = false;  // the save cannot write its temporary file
        bool raises = false;
    };
    // The last two edits alter lpd_port before they throw or return false, so a change that leaked
    // into `data` would be seen as 1 instead of 616.
    const Case cases[] = {
        {"the save refused",
         [](Json& next) {
             next["printers"]["HP"] = {{"enabled", true}};
             return true;
         },
         true, true},
        {"the edit refuses",
         [](Json& next) -> bool {
             next["lpd_port"] = 1;
             throw ValidationError("нельзя");
         },
         false, true},
        {"nothing to save",
         [](Json& next) {
             next["lpd_port"] = 1;
             return false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path(), R"({"lpd_port": 616})");
        Config cfg(path());
        const Json before = cfg.data;
        {
            // Held in an optional so that only the case that needs it blocks the temporary; the
            // end of the block frees the name for the next change.
            std::optional<test::BlockedFile> refused;
            if (c.refused) refused.emplace(path() + ".tmp");
            if (c.raises) {
                EXPECT_ANY_THROW(cfg.change(c.edit));
            } else {
                EXPECT_FALSE(cfg.change(c.edit));
            }
        }
        EXPECT_EQ(cfg.data, before);
        EXPECT_EQ(read_file(path()), R"({"lpd_port": 616})");

        // Builds on 616 and no printers: the result must be `before` plus scan_extra alone, with
        // nothing left of the dropped edit.
        EXPECT_TRUE(cfg.change([](Json& next) {
            next["scan_extra"] = "10.0.0.0/24";
            return true;
        }));
        Json expect = before;
        expect["scan_extra"] = "10.0.0.0/24";
        EXPECT_EQ(cfg.data, expect);
        const Json saved = json_parse(read_file(path()));
        EXPECT_EQ(saved, expect);
        EXPECT_EQ(keys_of(saved), DEFAULT_KEYS);
    }
}

TEST_F(ConfigFile, SaveCreatesMissingFoldersAndFailsUnderAFile) {
    Config deep((dir / "a" / "b" / "config.json").string());
    deep.save();
    EXPECT_TRUE(fs::exists(dir / "a" / "b" / "config.json"));

    // Here the parent is a plain file, so no folder can be made. Constructing the Config must
    // still succeed; only the save throws, and the file in the way keeps its content.
    write_file(dir / "plain", "x");
    Config under((dir / "plain" / "config.json").string());
    EXPECT_THROW(under.save(), OsError);
    EXPECT_EQ(read_file(dir / "plain"), "x");
}

}  // namespace
}  // namespace kestrelink
