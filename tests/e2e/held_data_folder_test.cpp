// The service holds its data folder from its start to its end and reaches every file in it
// through that handle. An administrator may remove the folder under the running service; a user
// may then put a link to a folder only root may enter, or a folder of their own holding a file of
// root's they moved there, at its name. Nothing the service reads, writes or shows goes there: the
// log shows none of it, a settings save fails as for a missing folder, a job's records are lost
// for the file alone. The parent of the data folder is open to all without the sticky bit, so that
// the system's guard of links in sticky folders does not hide the link. Each file call alone:
// tests/util/held_folder_test.cpp.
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

#include "e2e/service_world.h"
#include "platform/sockets.h"
#include "support/http_reply.h"
#include "support/kestrelink_process.h"
#include "support/outsiders.h"
#include "support/temp_dir.h"
#include "util/json.h"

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

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(HeldDataFolder, "the Windows service's held folder: its own test under Wine")
#endif
