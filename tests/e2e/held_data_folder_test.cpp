// The service holds its data folder from its start to its end and reaches every file in it
// through that handle. An administrator may remove the folder under the running service; a user
// may then put a link to a folder only root may enter, or a folder of their own holding a file of
// root's they moved there, at its name. Nothing the service reads, writes or shows goes there: the
// log shows none of it, a settings save fails as for a missing folder, a job's records are lost
// for the file alone. The parent of the data folder is open to all without the sticky bit, so that
// the system's guard of links in sticky folders does not hide the link. Each call of the folder
// object alone: tests/util/own_folder_test.cpp.
//
// The data folder renamed under the running service instead, and a user's folder at its name: what
// the service hands on is the file it opened through the folder it holds, never what the name
// leads to by then. A driver package is served as the package keeper opened it; the updater starts
// the installer it verified, through that open file, never a program of the user's at its path.
// (The binary takes updates signed with the release key alone, so the updater's case runs it in
// this process, on its real process starter, with a feed signed by the tests' key.)
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/data_folder.h"
#include "e2e/service_world.h"
#include "platform/sockets.h"
#include "support/http_reply.h"
#include "support/http_test_server.h"
#include "support/kestrelink_process.h"
#include "support/outsiders.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "support/test_signer.h"
#include "update/updater.h"
#include "util/json.h"
#include "util/url.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every entry below `folder` with its bytes (a folder as "name/") and its mode.
std::map<std::string, std::string> tree_of(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(e.path(), folder).string();
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        const std::string mode = " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
        out[e.is_directory() ? name + "/" : name] = (e.is_directory() ? "" : test::read_file(e.path())) + mode;
    }
    return out;
}

// The service on the world, its data folder's parent open to all without the sticky bit.
struct RunningService {
    test::ServiceWorld w;
    std::optional<test::KestrelinkProcess> svc;

    RunningService() {
        fs::permissions(w.root.path(), fs::perms::all, fs::perm_options::replace);
        svc.emplace(KL_BINARY, std::vector<std::string>{"--service"}, w.env(), w.root / "out");
    }

    bool started() const {
        return test::eventually([&] { return test::port_accepts(w.raw) && test::port_accepts(w.panel); }, 30s);
    }

    // The data folder removed, as an administrator's `rm -r` does, then `plant` run as user
    // 65534: 0 when it did what it should.
    int remove_data_and_as_user(const std::function<int()>& plant) const {
        // The service may add a record's file while the folder is emptied: emptied again then.
        std::error_code ec;
        for (int i = 0; i < 20 && fs::exists(fs::symlink_status(w.data)); ++i)
            fs::remove_all(w.data, ec);
        if (fs::exists(fs::symlink_status(w.data))) return -2;
        return test::as_nobody([&](int) { return plant(); });
    }

    test::HttpReply log_tail() const {
        return test::parse_reply(test::http_get(w.panel, "/api/log?lines=5000", "127.0.0.1", 5s));
    }

    void stop() {
        svc->signal(SIGINT);
        EXPECT_EQ(svc->wait(30s), std::optional<int>(0)) << svc->err();
    }
};

TEST(HeldDataFolder, ALinkAtTheRemovedFoldersNameToARootOnlyFolderIsNeitherReadNorWritten) {
    if (const auto why = test::cannot_read_as_nobody()) GTEST_SKIP() << *why;
    RunningService s;
    ASSERT_TRUE(s.started()) << s.w.log() << s.svc->err();

    // Root's own folder, which no user may enter, with root's settings, log and journal in it.
    const fs::path root_only = s.w.root / "root-only";
    test::write_file(root_only / "config.json", "{\"admin_password\": \"секрет root\"}");
    test::write_file(root_only / "kestrelink.log", "01.01.2026 00:00:00 INFO журнал root: секрет\r\n");
    test::write_file(root_only / "jobs.jsonl", "{\"job\": \"root\"}\r\n");
    fs::permissions(root_only / "config.json", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    fs::permissions(root_only, fs::perms::owner_all, fs::perm_options::replace);
    const std::map<std::string, std::string> before = tree_of(root_only);

    const std::string data = s.w.data.string(), target = root_only.string();
    ASSERT_EQ(s.remove_data_and_as_user([&] { return ::symlink(target.c_str(), data.c_str()) == 0 ? 0 : errno; }), 0);
    ASSERT_TRUE(fs::is_symlink(s.w.data));

    // The log the window asks for, a settings save the window makes, and a job for the journal.
    const test::HttpReply log = s.log_tail();
    EXPECT_EQ(log.status, 200) << log.body;
    EXPECT_EQ(log.body.find("секрет"), std::string::npos) << log.body;
    const test::HttpReply save = test::parse_reply(test::post_settings(s.w.panel, R"({"auto_update": false})", 10s));
    EXPECT_EQ(save.error(),
              "OSError: [Errno 2] No such file or directory: '" + (s.w.data / "config.json").string() + "'");
    {
        auto c = platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(s.w.raw), 5s);
        c.send_all("%!PS\nshowpage\n");
    }
    ASSERT_TRUE(test::eventually([&] { return fs::exists(s.w.spool / "documents" / "1.json"); })) << s.svc->out();
    const std::string journal_lost = "ERROR Не записал журнал заданий: [Errno 2] No such file or directory: '" +
                                     (s.w.data / "jobs.jsonl").string() + "'";
    EXPECT_TRUE(test::eventually([&] { return s.svc->out().find(journal_lost) != std::string::npos; })) << s.svc->out();

    EXPECT_EQ(tree_of(root_only), before) << "root's folder is changed";
    s.stop();
    EXPECT_EQ(tree_of(root_only), before) << "root's folder is changed";
    // Standard output kept the records the file lost.
    EXPECT_NE(s.svc->out().find(journal_lost), std::string::npos);
}

TEST(HeldDataFolder, ARootFileAUserMovedIntoTheirFolderAtTheRemovedFoldersNameIsNotShown) {
    if (const auto why = test::cannot_read_as_nobody()) GTEST_SKIP() << *why;
    RunningService s;
    ASSERT_TRUE(s.started()) << s.w.log() << s.svc->err();

    // A private file of root's where the user may rename it: renaming needs no right on the file.
    const fs::path secret = s.w.root / "private";
    test::write_file(secret, "root:$6$соль$секрет:19000:0:99999:7:::\r\n");
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

    const std::string data = s.w.data.string(), from = secret.string(), to = (s.w.data / "kestrelink.log").string();
    ASSERT_EQ(s.remove_data_and_as_user([&] {
        if (::mkdir(data.c_str(), 0755) != 0 || ::rename(from.c_str(), to.c_str()) != 0) return errno;
        return 0;
    }),
              0);
    struct stat st {};
    ASSERT_EQ(::lstat(to.c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, 0u) << "root's file stands at the log's name";

    const test::HttpReply log = s.log_tail();
    EXPECT_EQ(log.status, 200) << log.body;
    EXPECT_EQ(log.body.find("секрет"), std::string::npos) << log.body;
    EXPECT_EQ(log.body.find("root:"), std::string::npos) << log.body;
    s.stop();
    EXPECT_EQ(test::read_file(fs::path(to)), "root:$6$соль$секрет:19000:0:99999:7:::\r\n");
}

// The data folder renamed aside as an administrator does (`mv`), then `plant` run as user 65534
// in the world's root: 0 when it did what it should.
int rename_data_and_as_user(const fs::path& data, const fs::path& aside, const std::function<int()>& plant) {
    std::error_code ec;
    fs::rename(data, aside, ec);
    if (ec) return -2;
    return test::as_nobody([&](int) { return plant(); });
}

// A private file of root's at `at`, where the user may rename it: renaming needs no right on the file.
void root_secret(const fs::path& at, const std::string& bytes) {
    test::write_file(at, bytes);
    fs::permissions(at, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

TEST(HeldDataFolder, ADriverPackageIsServedAsItsKeeperOpenedItNeverARootFileMovedInAtItsPath) {
    if (const auto why = test::cannot_read_as_nobody()) GTEST_SKIP() << *why;
    // A driver in the store and the stand-in that names its .inf, as Windows' PowerShell does.
    test::TempDir store;
    test::write_file(store.path() / "hp" / "hpcu.inf", "[Version]\r\n");
    test::write_file(store.path() / "hp" / "hpcu.dll", std::string(100000, 'd'));
    test::ScopedEnv env;
    test::StandInTools tools(env, store.path() / "bin");
    tools.answer("powershell", {.out = (store.path() / "hp" / "hpcu.inf").string() + "\r\n"});
    RunningService s;
    ASSERT_TRUE(s.started()) << s.w.log() << s.svc->err();

    const std::string target = "/api/driver?name=" + percent_encode("HP Universal");
    const test::HttpReply first = test::parse_reply(test::http_get(s.w.panel, target, "127.0.0.1", 20s));
    ASSERT_EQ(first.status, 200) << first.body << s.w.log();
    ASSERT_EQ(first.body.rfind("PK", 0), 0u);
    std::vector<std::string> packages;
    for (const auto& e : fs::directory_iterator(s.w.data / "драйверы"))
        packages.push_back(e.path().filename().string());
    ASSERT_EQ(packages.size(), 1u);

    const fs::path secret = s.w.root / "private";
    const std::string secret_bytes = "root:$6$соль$секрет:19000:0:99999:7:::\r\n";
    root_secret(secret, secret_bytes);
    const std::string data = s.w.data.string(), from = secret.string();
    const fs::path planted = s.w.data / "драйверы" / packages[0];
    ASSERT_EQ(rename_data_and_as_user(s.w.data, s.w.root / "data.moved",
                                      [&] {
                                          if (::mkdir(data.c_str(), 0755) != 0 ||
                                              ::mkdir((data + "/драйверы").c_str(), 0755) != 0 ||
                                              ::rename(from.c_str(), planted.c_str()) != 0)
                                              return errno;
                                          return 0;
                                      }),
              0);
    struct stat st {};
    ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, 0u) << "root's file stands at the package's path";

    // The package the service keeps, or no package: never root's file.
    const std::string again = test::http_get(s.w.panel, target, "127.0.0.1", 20s);
    EXPECT_EQ(again.find("секрет"), std::string::npos) << again;
    EXPECT_EQ(again.find("root:"), std::string::npos) << again;
    if (again.rfind("HTTP/1.0 200", 0) == 0) {
        EXPECT_EQ(test::parse_reply(again).body, first.body);
    }
    s.stop();
    EXPECT_EQ(test::read_file(planted), secret_bytes);
}

// The installer as a script: it leaves its mark where it is told, so the test sees whether it ran.
std::string marking_program(const fs::path& mark, const std::string& who) {
    return "#!/bin/sh\necho " + who + " >> '" + mark.string() + "'\n";
}

TEST(HeldDataFolder, TheUpdaterStartsTheInstallerItVerifiedNeverAUsersProgramAtItsPath) {
    if (const auto why = test::cannot_read_as_nobody()) GTEST_SKIP() << *why;
    test::TempDir root;
    fs::permissions(root.path(), fs::perms::all, fs::perm_options::replace);
    const fs::path data = root.path() / "data", mark = root.path() / "ran";
    test::ScopedEnv env;
    env.set("KESTRELINK_DIR", data.string());
    const SecuredDataFolder held = secure_data_folder();
    ASSERT_EQ(held.warning, "");

    const test::TestSigner signer;
    const test::SignedRelease release = test::signed_release(signer, "9.0.0", marking_program(mark, "verified"));
    test::HttpTestServer feed;
    feed.set("/feed/manifest.json", {200, release.manifest});
    feed.set("/feed/manifest.sig", {200, release.signature});
    feed.set("/feed/" + release.file, {200, release.installer});
    Updater updater("1.0.0", held.folder.files(), feed.url("/feed"), signer.public_hex());
    ASSERT_EQ(updater.check()["available"], true);
    const fs::path installer = updater.download();

    // The user's own program at the installer's path, in a folder of theirs at the data folder's name.
    const std::string theirs = marking_program(mark, "theirs");
    ASSERT_EQ(rename_data_and_as_user(data, root.path() / "data.moved",
                                      [&] {
                                          std::error_code ec;
                                          fs::create_directories(installer.parent_path(), ec);
                                          if (ec) return ec.value();
                                          test::write_file(installer, theirs);
                                          fs::permissions(installer, fs::perms::all, fs::perm_options::replace, ec);
                                          return ec.value();
                                      }),
              0);

    updater.install();
    const Json state = updater.state();
    // A start refused shows in the state; a start that went through leaves the installer's mark.
    if (state["status"] != "обновление не удалось") {
        EXPECT_TRUE(test::eventually([&] { return fs::exists(mark); }, 10s)) << state.dump();
    }
    std::this_thread::sleep_for(1s);
    const std::string ran = fs::exists(mark) ? test::read_file(mark) : std::string();
    EXPECT_EQ(ran.find("theirs"), std::string::npos) << "the user's program ran with the service's rights";
    EXPECT_TRUE(ran.empty() || ran == "verified\n") << ran;
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(HeldDataFolder, "the Windows service's held folder: its own test under Wine")
#endif
