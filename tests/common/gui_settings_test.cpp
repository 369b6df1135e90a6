#include "common/gui_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "support/blocked_file.h"
#include "support/error_text.h"
#include "support/file_moments.h"
#include "support/outsiders.h"
#include "support/refused_read.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file_open.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using test::read_file;

using test::TempDir;
using test::write_file;

class GuiSettingsFile : public ::testing::Test {
protected:
    std::string path() const { return dir.str() + "/Kestrelink/окно.json"; }
    std::set<std::string> names() const { return test::names_in(dir / "Kestrelink"); }

    TempDir dir;
};

TEST_F(GuiSettingsFile, WhatLoadsFromEachKindOfFile) {
    struct Case {
        const char* what;
        std::optional<std::string> file;
        Json want;
        bool kept_aside;  // copied to окно.json.bad as it was
    };
    const Case cases[] = {
        {"no file yet", std::nullopt, Json::object(), false},
        {"an object", R"({"scan_extra": "10.0.0.5 бух-пк"})", {{"scan_extra", "10.0.0.5 бух-пк"}}, false},
        {"an object after a byte-order mark", "\xEF\xBB\xBF{\"client_key\": \"k\"}", {{"client_key", "k"}}, false},
        {"broken JSON", "{\"mounts\": {\"Z\": ", Json::object(), true},
        {"a list", "[1, 2]", Json::object(), true},
        {"text that is no UTF-8", "{\"scan_extra\": \"\xff\"}", Json::object(), true},
        {"an empty file", "", Json::object(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "Kestrelink");
        if (c.file) write_file(path(), *c.file);
        GuiSettings gui(path());
        gui.with([](Json& d) { d["stale"] = true; });
        load_gui_settings(gui);
        EXPECT_EQ(gui.copy(), c.want);
        EXPECT_EQ(fs::exists(path_from_utf8(path() + ".bad")), c.kept_aside);
        if (c.kept_aside) {
            EXPECT_EQ(read_file(path() + ".bad"), *c.file);
        }
    }
}

// окно.json that did not read goes under a save as config.json does: bad content only once its
// copy is whole in окно.json.bad (every save until then tries again and is refused, naming the
// file and why), a file the system refused to read never. The record keeps its changes.
class GuiSettingsNotRead : public GuiSettingsFile {
protected:
    // Loads `gui` from the file that did not read and changes it: each save is refused with a
    // text that begins with `refusal` and names the file.
    void changes_are_refused(GuiSettings& gui, const std::string& refusal) {
        load_gui_settings(gui);
        EXPECT_EQ(gui.copy(), Json::object());
        gui.with([](Json& d) { d["scan_extra"] = "10.0.0.5"; });
        for (int round = 0; round < 2; ++round) {
            const std::string said = test::error_text<OsError>([&] { save_gui_settings(gui); });
            EXPECT_TRUE(said.starts_with(refusal)) << said;
            EXPECT_NE(said.find(path()), std::string::npos) << "names the file: " << said;
        }
    }
};

TEST_F(GuiSettingsNotRead, BadContentIsReplacedOnlyOnceItsCopyIsWhole) {
    const std::string broken = "{\"client_key\": \"AbCdEfGhIjKlMnOpQrSt\", \"mounts\": {\"Z\": ";
    write_file(path(), broken);
    std::optional<test::BlockedFile> taken;  // the copy's name
    taken.emplace(path_from_utf8(path() + ".bad"));
    GuiSettings gui(path());
    changes_are_refused(gui, "файл «" + path() + "» не заменён: он не прочитался, а копию «" + path() +
                                 ".bad» сохранить не удалось ([");
    taken.reset();
    save_gui_settings(gui);
    EXPECT_EQ(read_file(path() + ".bad"), broken);
    EXPECT_EQ(json_parse(read_file(path())), (Json{{"scan_extra", "10.0.0.5"}}));
}

// Windows: held, shared for deletion alone; Linux: a socket.
TEST_F(GuiSettingsNotRead, AFileWhoseReadsAreRefusedIsNeverReplaced) {
    const std::string whole = R"({"client_key": "AbCdEfGhIjKlMnOpQrSt"})";
    fs::create_directories(dir / "Kestrelink");
    std::optional<test::RefusedRead> refused;
    refused.emplace(path_from_utf8(path()), whole);
    GuiSettings gui(path());
    changes_are_refused(gui, "[");  // the read's own error: the system's number and words
    refused.reset();
    EXPECT_THROW(save_gui_settings(gui), OsError);
    EXPECT_TRUE(test::refused_file_kept(path_from_utf8(path()), whole));
    EXPECT_EQ(names(), std::set<std::string>{"окно.json"});
}

TEST_F(GuiSettingsFile, SavesTheWholeRecordInItsExactFormForItsOwnerAlone) {
    write_file(path(), "\xEF\xBB\xBF{\"scan_extra\": \"сервер\"}");
    GuiSettings gui(path());
    load_gui_settings(gui);
    gui.with([](Json& d) {
        d["client_key"] = "AbCdEfGhIjKlMnOpQrStUvWxYz012345";
        d["mounts"]["Z"] = {{"server", "бух-пк"}, {"folder", "Общие «2024»"}, {"persistent", true}, {"port", 8100}};
        d["mounts"]["Y"] = Json::object();
    });
    save_gui_settings(gui);
    EXPECT_EQ(read_file(path()),
              "{\r\n"
              " \"scan_extra\": \"сервер\",\r\n"
              " \"client_key\": \"AbCdEfGhIjKlMnOpQrStUvWxYz012345\",\r\n"
              " \"mounts\": {\r\n"
              "  \"Z\": {\r\n"
              "   \"server\": \"бух-пк\",\r\n"
              "   \"folder\": \"Общие «2024»\",\r\n"
              "   \"persistent\": true,\r\n"
              "   \"port\": 8100\r\n"
              "  },\r\n"
              "  \"Y\": {}\r\n"
              " }\r\n"
              "}");
#ifndef _WIN32
    EXPECT_EQ(fs::status(path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
    EXPECT_EQ(names(), std::set<std::string>{"окно.json"});
    // What was saved loads as it was.
    GuiSettings again(path());
    load_gui_settings(again);
    EXPECT_EQ(again.copy(), gui.copy());
}

// окно.json holds the client key and the mounts: only its user may read it, from the call that
// makes its temporary on (util/file.h's owner-only write), as the copy of a config.json that did
// not read is made.
TEST_F(GuiSettingsFile, OnlyItsUserCanOpenItFromTheMomentItIsMade) {
#ifndef _WIN32
    if (const auto why = test::cannot_read_as_nobody()) GTEST_SKIP() << *why;
    fs::create_directories(dir / "Kestrelink");
    // Another user reaches the file, so a refusal is the file's own.
    for (const fs::path& folder : {dir.path(), dir / "Kestrelink"})
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
#endif
    GuiSettings gui(path());
    gui.with([](Json& d) { d["client_key"] = "AbCdEfGhIjKlMnOpQrStUvWxYz012345"; });
    std::vector<std::string> moments;
    {
        const test::FileMoments look([&](const std::string& at, const char* moment) {
            if (!at.ends_with(".tmp")) return;
            moments.push_back(moment);
            EXPECT_EQ(test::owner_only_faults(path_from_utf8(at)), std::vector<std::string>{}) << moment;
        });
        save_gui_settings(gui);
    }
    EXPECT_EQ(moments, (std::vector<std::string>{"opened", "first write"}));
    EXPECT_EQ(test::owner_only_faults(path_from_utf8(path())), std::vector<std::string>{});
    EXPECT_EQ(names(), std::set<std::string>{"окно.json"});
}

TEST_F(GuiSettingsFile, TheFirstSaveMakesTheFolders) {
    const std::string deep = dir.str() + "/Local/Kestrelink/окно.json";
    GuiSettings gui(deep);
    load_gui_settings(gui);
    gui.with([](Json& d) { d["scan_extra"] = ""; });
    save_gui_settings(gui);
    EXPECT_EQ(read_file(deep), "{\r\n \"scan_extra\": \"\"\r\n}");
}

TEST_F(GuiSettingsFile, AFailedSaveKeepsTheChangesForTheNextOne) {
    // A file where the folder should be: no user, root included, can make the folder.
    write_file(dir / "Kestrelink", "not a folder");
    GuiSettings gui(path());
    gui.with([](Json& d) { d["mounts"]["Z"] = {{"server", "пк"}}; });
    EXPECT_THROW(save_gui_settings(gui), OsError);
    EXPECT_EQ(gui.copy(), (Json{{"mounts", {{"Z", {{"server", "пк"}}}}}}));
    fs::remove(dir / "Kestrelink");
    save_gui_settings(gui);
    GuiSettings again(path());
    load_gui_settings(again);
    EXPECT_EQ(again.copy(), gui.copy());
}

TEST_F(GuiSettingsFile, EveryFileSavedWhileWorkersChangeTheRecordParses) {
    GuiSettings window(path()), second_window(path());
    std::atomic<bool> stop = false;
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; !stop; ++i) {
                GuiSettings& gui = w == 2 ? second_window : window;
                gui.with([&](Json& d) {
                    const std::string letter(1, static_cast<char>('D' + (i + w) % 20));
                    Json& mounts = d["mounts"];
                    if (!mounts.is_object()) mounts = Json::object();
                    if (i % 3 == 0)
                        mounts.erase(letter);
                    else
                        mounts[letter] = {{"server", "сервер-" + std::to_string(i)}, {"note", std::string(200, 'x')}};
                    d["client_key"] = "key-" + std::to_string(i);
                });
            }
        });
    }
    // The second window saves the same file at the same time.
    workers.emplace_back([&] {
        while (!stop)
            save_gui_settings(second_window);
    });
    for (int i = 0; i < 200; ++i) {
        save_gui_settings(window);
        const Json saved = json_parse(read_file(path()));
        ASSERT_TRUE(saved.is_object());
    }
    stop = true;
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(names(), std::set<std::string>{"окно.json"});
}

}  // namespace
}  // namespace kestrelink
