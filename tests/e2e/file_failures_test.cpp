// The Linux program meets files it cannot replace and folders it cannot make, and says so as it
// always did: "[Errno N]" and the C library's text. Root is refused nothing but a mount point or
// a folder where a file belongs, which stand here for the file another program holds on Windows
// (the Windows program's table: tests/wine/file_failures_wine_test.cpp; a copy config.json.bad
// that cannot be made: tests/util/file_failures_test.cpp). A config.json that the system refuses
// to read ends the run with the read's error, and one that is no JSON stays whole on a full disk.
// On a full disk the save of config.json fails with "[Errno 28]" and the file keeps its bytes,
// and the change it was for takes no effect
// (every file call on a full disk: tests/service/full_disk_test.cpp).
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/service_world.h"
#include "support/folder_records.h"
#include "support/full_disk.h"
#include "support/http_raw_client.h"
#include "support/http_reply.h"
#include "support/kestrelink_process.h"
#include "support/refused_read.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// `file` made a folder with an entry: nothing opens it as a file or renames a file over it.
void block(const fs::path& file) {
    fs::remove(file);  // gone already, or a file
    test::write_file(file / "entry", "x");
}

constexpr const char* UNSHARE = "/usr/bin/unshare";

// The run with config.json a mount point, in a mount namespace of the run's own: nothing renames
// a file over it, root included. Mounted is the file `from`, or config.json itself, which then
// reads as before.
test::RunOutcome run_with_config_mounted(const test::ServiceWorld& w, const std::vector<std::string>& args,
                                         const std::string& from = "") {
    std::vector<std::string> all = {"-m", "sh", "-c",
                                    "mount --bind \"${KL_MOUNTED:-$KESTRELINK_DIR/config.json}\" "
                                    "\"$KESTRELINK_DIR/config.json\" && exec \"$0\" \"$@\"",
                                    KL_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    auto env = w.env();
    if (!from.empty()) env["KL_MOUNTED"] = from;
    return test::run_kestrelink(UNSHARE, all, env, 60s);
}

// The save that ends each of these runs cannot put config.json in place.
TEST(FileFailures, AConfigThatCannotBeReplacedEndsTheRunInTheCLibrarysWords) {
    if (test::run_kestrelink(UNSHARE, {"-m", "/bin/true"}, {}).code != 0)
        GTEST_SKIP() << "a mount namespace needs root";
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    test::ServiceWorld w;
    test::write_file(w.root / "choices.txt", "auto_update=0\n");
    const Case cases[] = {
        {"the installer's choices", {"--apply-setup", (w.root / "choices.txt").string()}},
        {"the service's start", {"--service"}},
    };
    const std::string said = "[Errno 16] Device or resource busy: '" + (w.data / "config.json").string() + "'";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = run_with_config_mounted(w, c.args);
        EXPECT_EQ(r.code, 3) << r.err;
        EXPECT_NE(r.err.find("Ошибка: OsError: " + said), std::string::npos) << r.err;
    }
    EXPECT_NE(test::read_file(w.data / "crash.log").find("OsError: " + said), std::string::npos);
}

// config.json that the system refuses to read is no bad content: each run ends with the read's
// own error, and no save goes over the file (the error is the read's, not the mount point's) nor
// copies it aside.
TEST(FileFailures, AConfigTheSystemRefusesToReadEndsTheRunWithTheReadsError) {
    if (test::run_kestrelink(UNSHARE, {"-m", "/bin/true"}, {}).code != 0)
        GTEST_SKIP() << "a mount namespace needs root";
    const std::optional<std::string> refused = test::write_only_file();
    if (!refused) GTEST_SKIP() << "no file of the kernel's that takes writes alone";
    test::ServiceWorld w;
    test::write_file(w.root / "choices.txt", "auto_update=0\n");
    const std::string config = (w.data / "config.json").string();
    const std::string said = "[Errno 13] Permission denied: '" + config + "'";
    for (const auto& args : {std::vector<std::string>{"--apply-setup", (w.root / "choices.txt").string()},
                             std::vector<std::string>{"--service"}}) {
        SCOPED_TRACE(args[0]);
        const auto r = run_with_config_mounted(w, args, *refused);
        EXPECT_EQ(r.code, 3) << r.err;
        EXPECT_NE(r.err.find("Ошибка: OsError: " + said), std::string::npos) << r.err;
    }
    EXPECT_EQ(test::count_of(w.log(), " ERROR Не прочитал " + config + ": " + said +
                                          " — файл оставлен как есть, настройки в него не сохраняются"),
              2u)
        << w.log();
    // The service says it does not start, before the error ends it; the setup's run says nothing
    // more than its error.
    EXPECT_EQ(test::count_of(w.log(), " ERROR Служба не запущена: настройки из " + config + " не прочитаны"), 1u)
        << w.log();
    EXPECT_EQ(w.log().find("беру настройки по умолчанию"), std::string::npos) << w.log();
    EXPECT_EQ(w.log().find("Копия"), std::string::npos) << w.log();
    EXPECT_EQ(test::config_companions(w.data), std::vector<std::string>{});
}

// The settings of a world whose data folder is `data`, made about a mebibyte long by notes the
// program keeps as they are: a new config.json then cannot fit beside the old one on a disk with
// a little room left, while the few lines of crash.log and the log still do.
std::string large_config(const test::ServiceWorld& w) {
    Json cfg = json_parse(test::read_file(w.data / "config.json"));
    for (int i = 0; i < 1000; ++i)
        cfg["заметка " + std::to_string(i)] = std::string(1000, 'n');
    return json_dump(cfg, {2, true});
}

// What a save on a disk too full for the new config.json says.
std::string full_disk_said(const test::ServiceWorld& w) {
    return "[Errno 28] No space left on device: '" + (w.data / "config.json").string() + "'";
}

constexpr uint64_t LITTLE_ROOM = 64 << 10;

// The data folder on a small disk of its own in `disk` (its parent open to root alone, as the
// program wants it), empty.
void move_data_to(test::ServiceWorld& w, const fs::path& disk) {
    fs::permissions(disk, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    w.data = disk / "data";
}

// The data folder on a small disk of its own in `disk`, with config.json large.
std::string put_data_on(test::ServiceWorld& w, const fs::path& disk) {
    const std::string config = large_config(w);
    move_data_to(w, disk);
    test::write_file(w.data / "config.json", config);
    test::give_loopback_feed(w.data);
    return test::read_file(w.data / "config.json");
}

TEST(FileFailures, AFullDiskEndsTheRunInTheCLibrarysWordsAndKeepsTheConfig) {
    test::ServiceWorld w;
    test::write_file(w.root / "choices.txt", "auto_update=0\n");
    const std::optional<int> r = test::on_small_disk([&](const fs::path& disk) {
        const std::string config = put_data_on(w, disk);
        test::fill_up(disk, LITTLE_ROOM);
        for (const auto& args : {std::vector<std::string>{"--apply-setup", (w.root / "choices.txt").string()},
                                 std::vector<std::string>{"--service"}}) {
            SCOPED_TRACE(args[0]);
            const auto run = test::run_kestrelink(KL_BINARY, args, w.env(), 60s);
            EXPECT_EQ(run.code, 3) << run.err;
            EXPECT_NE(run.err.find("Ошибка: OsError: " + full_disk_said(w)), std::string::npos) << run.err;
            EXPECT_TRUE(test::read_file(w.data / "config.json") == config) << "config.json is changed";
            EXPECT_FALSE(fs::exists(w.data / "config.json.tmp"));
        }
        EXPECT_NE(test::read_file(w.data / "crash.log").find("OsError: " + full_disk_said(w)), std::string::npos);
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    if (!r) GTEST_SKIP() << test::NO_SMALL_DISK;
    EXPECT_EQ(r, 0) << "the failures are printed above";
}

// The binary on the world's data folder while its config.json does not read, in a network
// namespace of its own: it falls back to the defaults, whose ports are fixed and whose update
// feed is the built-in one, and nothing of that may reach beyond the run. The support refuses
// such a folder for that reason (give_loopback_feed), so env(1) names it to the binary inside
// the namespace.
test::RunOutcome run_on_defaults(const test::ServiceWorld& w, const std::vector<std::string>& args) {
    auto env = w.env();
    std::vector<std::string> all = {"-n", "env", "KESTRELINK_DIR=" + env.at("KESTRELINK_DIR"), KL_BINARY};
    env.erase("KESTRELINK_DIR");
    all.insert(all.end(), args.begin(), args.end());
    return test::run_kestrelink(UNSHARE, all, env, 60s);
}

// Settings that share a folder of root's that no one else may read, `private_folder` (made here),
// with a code of the one who wrote them.
std::string shared_by_others(const fs::path& elsewhere) {
    const fs::path private_folder = elsewhere.parent_path() / "root-only";
    fs::create_directories(private_folder);
    fs::permissions(private_folder, fs::perms::owner_all, fs::perm_options::replace);
    Json cfg = json_parse(test::read_file(elsewhere));
    cfg["folders"] = {{"Корень", test::folder_record(private_folder.string(), "change", "1111-2222")}};
    return json_dump(cfg, {2, true});
}

// What stands at config.json and is none of the program's own is never replaced by the defaults:
// a link (to settings elsewhere, or to nowhere), a folder, a pipe, another user's file, a file
// others may change. Each role
// reads it as the refused read it is and ends as it does on one: the service and the installer's
// choices with 3, the folder purge with 1, the reason in the log. What stood there stays as it
// was, and nothing is made beside it.
TEST(FileFailures, WhatStandsAtConfigJsonAndIsNoneOfTheProgramsOwnEndsTheRunAndIsKept) {
    if (test::run_kestrelink(UNSHARE, {"-m", "/bin/true"}, {}).code != 0)
        GTEST_SKIP() << "a network namespace needs root";
    struct Case {
        const char* what;
        std::function<void(const fs::path& at, const fs::path& elsewhere)> plant;
        std::string said;  // the refused read's words
    };
    const Case cases[] = {
        {"a link to settings elsewhere",
         [](const fs::path& at, const fs::path& elsewhere) { fs::create_symlink(elsewhere, at); },
         "[Errno 40] Too many levels of symbolic links"},
        {"a link to nowhere",
         [](const fs::path& at, const fs::path& elsewhere) { fs::create_symlink(elsewhere.parent_path() / "нет", at); },
         "[Errno 40] Too many levels of symbolic links"},
        {"a folder", [](const fs::path& at, const fs::path&) { test::write_file(at / "entry", "x"); },
         "[Errno 21] Is a directory"},
        {"a pipe", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
         "[Errno 22] Invalid argument"},
        {"another user's file",
         [](const fs::path& at, const fs::path&) {
             test::write_file(at, "{\"admin_password\": \"\"}");
             ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
         },
         "[Errno 1] Operation not permitted"},
        // Root's, as a service under umask 000 made it: whoever rewrote it chose the folders the
        // start would share, with codes of their own.
        {"a file of root's that everyone may change",
         [](const fs::path& at, const fs::path& elsewhere) {
             test::write_file(at, shared_by_others(elsewhere));
             ASSERT_EQ(::chmod(at.c_str(), 0666), 0);
         },
         "[Errno 1] Operation not permitted"},
        {"a file of root's that its group may change",
         [](const fs::path& at, const fs::path& elsewhere) {
             test::write_file(at, shared_by_others(elsewhere));
             ASSERT_EQ(::chmod(at.c_str(), 0620), 0);
         },
         "[Errno 1] Operation not permitted"},
    };
    struct Role {
        std::vector<std::string> args;
        int code;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ServiceWorld w;
        const fs::path elsewhere = w.root / "settings.json";
        const std::string settings = test::read_file(w.data / "config.json");
        test::write_file(elsewhere, settings);
        test::write_file(w.root / "choices.txt", "auto_update=0\n");
        const fs::path at = w.data / "config.json";
        fs::remove(at);
        c.plant(at, elsewhere);
        const fs::file_status before = fs::symlink_status(at);
        struct stat planted {};
        const std::string planted_bytes = before.type() == fs::file_type::regular ? test::read_file(at) : "";
        if (before.type() == fs::file_type::regular) {
            ASSERT_EQ(::stat(at.c_str(), &planted), 0);
        }
        test::ScopedEnv path_env;
        test::StandInTools tools(path_env, w.root / "bin");
        for (const char* tool : {"powershell", "icacls", "net"})
            tools.answer(tool, {});
        const std::string config = at.string();
        const std::string said = c.said + ": '" + config + "'";
        const Role roles[] = {
            {{"--service"}, 3}, {{"--apply-setup", (w.root / "choices.txt").string()}, 3}, {{"--purge-folders"}, 1}};
        for (const Role& role : roles) {
            SCOPED_TRACE(role.args[0]);
            const auto r = run_on_defaults(w, role.args);
            EXPECT_EQ(r.code, role.code) << r.err;
            EXPECT_EQ(fs::symlink_status(at).type(), before.type());
        }
        EXPECT_EQ(test::count_of(w.log(), " ERROR Не прочитал " + config + ": " + said +
                                              " — файл оставлен как есть, настройки в него не сохраняются"),
                  3u)
            << w.log();
        EXPECT_EQ(test::count_of(w.log(), " ERROR Служба не запущена: настройки из " + config + " не прочитаны"), 1u)
            << w.log();
        EXPECT_EQ(w.log().find("беру настройки по умолчанию"), std::string::npos) << w.log();
        EXPECT_EQ(w.log().find("чужое удалено"), std::string::npos) << w.log();
        EXPECT_EQ(test::config_companions(w.data), std::vector<std::string>{});
        EXPECT_EQ(test::read_file(elsewhere), settings);
        if (fs::is_symlink(before)) {
            EXPECT_EQ(fs::read_symlink(at).filename(),
                      std::string(c.what).ends_with("elsewhere") ? "settings.json" : "нет");
        }
        if (fs::is_directory(before)) {
            EXPECT_EQ(test::read_file(at / "entry"), "x");
        }
        struct stat st {};
        if (before.type() == fs::file_type::regular) {
            EXPECT_EQ(::stat(at.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, planted.st_uid);
            EXPECT_EQ(st.st_mode, planted.st_mode);
            EXPECT_EQ(st.st_ino, planted.st_ino);
            EXPECT_TRUE(test::read_file(at) == planted_bytes) << "config.json is changed";
        }
        // Nothing named the folder the settings would share: no share, account or right was made.
        for (const auto& call : tools.calls())
            for (const char* named : {"root-only", "Корень", "1111-2222"})
                EXPECT_EQ(call.script.find(named), std::string::npos) << call.tool << " " << call.script;
        EXPECT_EQ(w.log().find("Папка"), std::string::npos) << w.log();
    }
}

// config.json cut short, 250 KB that are no JSON, on a disk with 100 KB left, where the defaults
// would fit and its copy would not: each start keeps it whole where it is, leaves no copy cut
// short, and ends saying why it does not save. With room again the next start keeps the copy
// whole, and the defaults take the file's place at its first save.
TEST(FileFailures, AConfigThatIsNoJsonStaysWholeOnAFullDisk) {
    test::ServiceWorld w;
    test::write_file(w.root / "choices.txt", "auto_update=0\n");
    const std::string bytes = test::config_cut_short();
    const std::optional<int> r = test::on_small_disk([&](const fs::path& disk) {
        move_data_to(w, disk);
        test::write_file(w.data / "config.json", bytes);
        const fs::path filler = test::fill_up(disk, 100 << 10);
        const std::string config = (w.data / "config.json").string();
        const std::string why = "Ошибка: OsError: файл «" + config + "» не заменён: он не прочитался, а копию «" +
                                config + ".bad» сохранить не удалось ([Errno 28] No space left on device)";
        for (const auto& args : {std::vector<std::string>{"--apply-setup", (w.root / "choices.txt").string()},
                                 std::vector<std::string>{"--service"}}) {
            SCOPED_TRACE(args[0]);
            const auto run = run_on_defaults(w, args);
            EXPECT_EQ(run.code, 3) << run.err;
            EXPECT_NE(run.err.find(why), std::string::npos) << run.err;
            EXPECT_TRUE(test::read_file(w.data / "config.json") == bytes) << "config.json is changed";
            EXPECT_EQ(test::config_companions(w.data), std::vector<std::string>{}) << "a copy or a temporary is left";
        }
        EXPECT_EQ(test::count_of(w.log(), " WARNING Копия " + config + ".bad не сохранена: [Errno 28] "), 2u)
            << w.log();

        fs::remove(filler);
        const auto run = run_on_defaults(w, {"--apply-setup", (w.root / "choices.txt").string()});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(test::read_file(w.data / "config.json.bad") == bytes) << "the copy is not whole";
        const Json saved = json_parse(test::read_file(w.data / "config.json"));
        EXPECT_EQ(saved["panel_port"], 8100) << "the defaults";
        EXPECT_EQ(saved["auto_update"], false);
        EXPECT_TRUE(saved["printers"].contains("Кухня"));
        EXPECT_EQ(test::config_companions(w.data), std::vector<std::string>{"config.json.bad"});
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    if (!r) GTEST_SKIP() << test::NO_SMALL_DISK;
    EXPECT_EQ(r, 0) << "the failures are printed above";
}

TEST(FileFailures, ASettingsRequestOnAFullDiskAnswersInTheCLibrarysWordsAndKeepsTheConfig) {
    test::ServiceWorld w;
    const std::optional<int> r = test::on_small_disk([&](const fs::path& disk) {
        put_data_on(w, disk);
        test::KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
        EXPECT_TRUE(test::eventually([&] { return test::port_accepts(w.panel); }, 30s)) << w.log();
        const std::string saved = test::read_file(w.data / "config.json");
        test::fill_up(disk, LITTLE_ROOM);
        const std::string body = R"({"auto_update": false})";
        const test::HttpReply reply = test::parse_reply(test::post_settings(w.panel, body, 10s));
        EXPECT_EQ(reply.error(), "OSError: " + full_disk_said(w));
        EXPECT_TRUE(test::read_file(w.data / "config.json") == saved) << "config.json is changed";
        EXPECT_FALSE(fs::exists(w.data / "config.json.tmp"));
        svc.signal(SIGINT);
        EXPECT_EQ(svc.wait(30s), std::optional<int>(0)) << svc.err();
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    if (!r) GTEST_SKIP() << test::NO_SMALL_DISK;
    EXPECT_EQ(r, 0) << "the failures are printed above";
}

// Changes of a printer and of the service on a full disk: each request fails, the service goes on
// as it was (what peers are offered, the ports it listens on), config.json keeps its bytes, no line
// claims the change, and a change saved once there is room again carries none of them.
TEST(FileFailures, ChangesThatCannotBeSavedOnAFullDiskTakeNoEffect) {
    test::ServiceWorld w;
    const int other = test::free_port();
    const std::optional<int> r = test::on_small_disk([&](const fs::path& disk) {
        put_data_on(w, disk);
        test::KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
        EXPECT_TRUE(test::eventually([&] { return test::port_accepts(w.panel) && test::port_accepts(w.raw); }, 30s))
            << w.log();
        const Json before = test::printer_offered(w.panel, "Кухня");
        EXPECT_EQ(before, (Json{{"name", "Кухня"}, {"port", w.raw}, {"driver_shared", true}}));
        const std::string saved = test::read_file(w.data / "config.json");
        const fs::path filler = test::fill_up(disk, LITTLE_ROOM);

        const std::pair<const char*, std::string> requests[] = {
            {"/api/printer", R"({"name": "Кухня", "title": "Склад", "port": )" + std::to_string(other) + "}"},
            {"/api/printer", R"({"name": "Кухня", "enabled": false})"},
            {"/api/settings", R"({"share_drivers": false})"},
        };
        for (const auto& [path, body] : requests) {
            SCOPED_TRACE(body);
            const test::HttpReply reply = test::parse_reply(test::post_api(w.panel, path, body, 10s));
            EXPECT_EQ(reply.status, 500) << reply.body;
            EXPECT_EQ(reply.error(), "OSError: " + full_disk_said(w));
            EXPECT_EQ(test::printer_offered(w.panel, "Кухня"), before);
            EXPECT_TRUE(test::port_accepts(w.raw));
            EXPECT_FALSE(test::port_accepts(other));
            EXPECT_TRUE(test::read_file(w.data / "config.json") == saved) << "config.json is changed";
        }
        const std::string log = w.log();
        for (const char* claim : {"«Кухня»: название", "«Кухня»: убран из сети", "Настройки изменены"})
            EXPECT_EQ(log.find(claim), std::string::npos) << claim;

        fs::remove(filler);
        const test::HttpReply later = test::parse_reply(test::post_settings(w.panel, R"({"discovery": false})", 10s));
        EXPECT_EQ(later.status, 200) << later.body;
        const Json file = json_parse(test::read_file(w.data / "config.json"));
        const Json was = json_parse(saved);
        EXPECT_EQ(file["printers"], was["printers"]);
        EXPECT_EQ(file["share_drivers"], true);
        EXPECT_EQ(file["discovery"], false);
        EXPECT_EQ(test::printer_offered(w.panel, "Кухня"), before);
        svc.signal(SIGINT);
        EXPECT_EQ(svc.wait(30s), std::optional<int>(0)) << svc.err();
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    if (!r) GTEST_SKIP() << test::NO_SMALL_DISK;
    EXPECT_EQ(r, 0) << "the failures are printed above";
}

TEST(FileFailures, ASettingsRequestWhoseSaveFailsAnswersInTheCLibrarysWords) {
    test::ServiceWorld w;
    test::KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
    ASSERT_TRUE(test::eventually([&] { return test::port_accepts(w.panel); }, 30s)) << w.log();
    block(w.data / "config.json");
    const std::string body = R"({"auto_update": false})";
    const test::HttpReply reply = test::parse_reply(test::post_settings(w.panel, body, 10s));
    EXPECT_EQ(reply.error(), "OSError: [Errno 21] Is a directory: '" + (w.data / "config.json").string() + "'");
    svc.signal(SIGINT);
    EXPECT_EQ(svc.wait(30s), std::optional<int>(0)) << svc.err();
}

TEST(FileFailures, ADataFolderBelowAFileEndsTheRunInTheCLibrarysWords) {
    test::ServiceWorld w;
    test::write_file(w.root / "choices.txt", "auto_update=0\n");
    test::write_file(w.root / "kl-file.txt", "x");
    auto env = w.env();
    env["KESTRELINK_DIR"] = (w.root / "kl-file.txt" / "Kestrelink").string();
    for (const auto& args : {std::vector<std::string>{"--apply-setup", (w.root / "choices.txt").string()},
                             std::vector<std::string>{"--service"}}) {
        SCOPED_TRACE(args[0]);
        const auto r = test::run_kestrelink(KL_BINARY, args, env, 60s);
        EXPECT_EQ(r.code, 3) << r.err;
        EXPECT_NE(r.err.find("Ошибка: OsError: [Errno 20] Not a directory: '"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(FileFailures, "the Windows program's table runs under Wine from the Linux side (tests/wine)")
#endif
