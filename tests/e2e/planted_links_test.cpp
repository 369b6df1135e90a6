// The service holds its data folder and reaches its files through that handle. Should a user's
// folder ever stand at the folder's path while it runs (the folder renamed away under it), the
// service goes on in the folder it holds, and the links that user put at the path lead none of
// its writes or reads elsewhere: the log's records, the journal's and a settings save reach no
// file the links name, and nothing in the user's folder is touched. The write of each kind one by
// one: tests/util/file_planted_test.cpp, tests/util/own_folder_test.cpp and
// tests/platform/log_file_test.cpp; the folder removed: the HeldDataFolder tests in tests/e2e.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "e2e/service_world.h"
#include "platform/sockets.h"
#include "support/http_reply.h"
#include "support/kestrelink_process.h"
#include "support/lpd_client.h"
#include "support/other_owner.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What stands at `at` becomes the user nobody's when this runs as root (a link itself).
void give_to_user(const fs::path& at) {
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(at.c_str(), 65534, 65534), 0) << at;
    }
}

// A link at `at` to `target`, and whose it is: the user nobody's when this runs as root.
void plant_users_link(const fs::path& target, const fs::path& at) {
    fs::create_symlink(target, at);
    give_to_user(at);
}

// The user's folder, holding what `plant` put into it, takes the data folder's name while the
// service runs.
void swap_in_users_folder(const test::ServiceWorld& w, const std::function<void(const fs::path&)>& plant) {
    const fs::path theirs = w.root / "theirs";
    fs::create_directories(theirs);
    if (::geteuid() == 0) {
        const std::optional<std::string> why = test::give_to_other_owner(theirs);
        ASSERT_FALSE(why) << *why;
    }
    plant(theirs);
    fs::rename(w.data, w.root / "data.before");
    fs::rename(theirs, w.data);
}

// GET /api/log as the window asks it, from loopback, answered within `limit`.
test::HttpReply log_tail(const test::ServiceWorld& w, std::chrono::milliseconds limit) {
    return test::parse_reply(test::http_get(w.panel, "/api/log?lines=5000", "127.0.0.1", limit));
}

TEST(PlantedLinks, ARunningServiceWhoseDataFolderIsSwappedWritesThroughNoneOfItsLinks) {
    test::ServiceWorld w;
    test::KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
    ASSERT_TRUE(test::eventually([&] { return test::port_accepts(w.raw) && test::port_accepts(w.panel); }, 30s))
        << w.log() << svc.err();

    // What the links lead to: files outside the folder with bytes of their own.
    const fs::path outside = w.root / "outside";
    const std::string log_bytes = "root:x:0:0:root:/root:/bin/bash\n", journal_bytes = "журнал не службы\n",
                      temporary_bytes = "{\"чужой\": true}\n";
    test::write_file(outside / "passwd", log_bytes);
    test::write_file(outside / "journal", journal_bytes);
    test::write_file(outside / "settings", temporary_bytes);

    // The user's folder, with the links, takes the data folder's name while the service runs.
    swap_in_users_folder(w, [&](const fs::path& theirs) {
        plant_users_link(outside / "passwd", theirs / "kestrelink.log");
        plant_users_link(outside / "journal", theirs / "jobs.jsonl");
        plant_users_link(outside / "settings", theirs / "config.json.tmp");
    });

    // Records of the user's choosing (a queue's name), a job for the journal, and a settings
    // save through the window's request.
    EXPECT_THROW(test::send_lpd_job(w.lpd, "строка_пользователя", "x", {"data"}), RuntimeError);
    {
        auto c = platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(w.raw), 5s);
        c.send_all("%!PS\nshowpage\n");
    }
    ASSERT_TRUE(test::eventually([&] { return fs::exists(w.spool / "documents" / "1.json"); })) << svc.out();
    const test::HttpReply reply = test::parse_reply(test::post_settings(w.panel, R"({"auto_update": false})", 10s));
    const fs::path held = w.root / "data.before";
    EXPECT_TRUE(test::eventually([&] {
        return fs::exists(held / "jobs.jsonl") &&
               test::read_file(held / "jobs.jsonl").find("\"proto\"") != std::string::npos;
    })) << svc.out();
    EXPECT_EQ(svc.out().find("Не записал журнал заданий"), std::string::npos) << svc.out();

    // The save went into the folder the service holds, through a temporary of its own there: the
    // setting is in its config.json, no temporary is left, and the user's link stays as it was.
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(json_parse(test::read_file(held / "config.json")).value("auto_update", true), false);
    EXPECT_FALSE(fs::exists(fs::symlink_status(held / "config.json.tmp")));
    EXPECT_TRUE(fs::is_symlink(w.data / "config.json.tmp"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(w.data / "config.json")));

    // Every record reached standard output and the held folder's log; none reached a file a link
    // names.
    EXPECT_NE(svc.out().find("WARNING LPD от 127.0.0.1: неизвестная очередь «строка_пользователя»"), std::string::npos)
        << svc.out();
    EXPECT_NE(test::read_file(held / "kestrelink.log").find("неизвестная очередь «строка_пользователя»"),
              std::string::npos);
    EXPECT_NE(svc.out().find("INFO Настройки изменены: auto_update=False"), std::string::npos) << svc.out();
    EXPECT_EQ(test::read_file(outside / "passwd"), log_bytes);
    EXPECT_EQ(test::read_file(outside / "journal"), journal_bytes);
    EXPECT_EQ(test::read_file(outside / "settings"), temporary_bytes);
    EXPECT_TRUE(fs::is_symlink(w.data / "kestrelink.log"));
    EXPECT_TRUE(fs::is_symlink(w.data / "jobs.jsonl"));

    svc.signal(SIGINT);
    EXPECT_EQ(svc.wait(30s), std::optional<int>(0)) << svc.err();
    EXPECT_EQ(test::read_file(outside / "passwd"), log_bytes);
}

// The log shown to the window comes from the file at the log's name only when it is the
// service's own: a link there to a file only root may read gives none of its bytes.
TEST(PlantedLinks, ARunningServiceWhoseDataFolderIsSwappedShowsNoFileALinkAtItsLogLeadsTo) {
    test::ServiceWorld w;
    test::KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
    ASSERT_TRUE(test::eventually([&] { return test::port_accepts(w.panel); }, 30s)) << w.log() << svc.err();
    const fs::path secret = w.root / "outside" / "shadow";
    const std::string secret_bytes = "root:$6$соль$секрет:19000:0:99999:7:::";
    test::write_file(secret, secret_bytes);
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

    swap_in_users_folder(w, [&](const fs::path& theirs) { plant_users_link(secret, theirs / "kestrelink.log"); });

    const test::HttpReply reply = log_tail(w, 5s);
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body.find("секрет"), std::string::npos) << reply.body;
    EXPECT_EQ(reply.body.find("root:"), std::string::npos) << reply.body;
    EXPECT_EQ(test::read_file(secret), secret_bytes);

    svc.signal(SIGINT);
    EXPECT_EQ(svc.wait(30s), std::optional<int>(0)) << svc.err();
}

// A pipe at the log's name holds no panel worker: every request for the log is answered at once,
// and after many of them the panel still answers the window.
TEST(PlantedLinks, ARunningServiceWhoseDataFolderIsSwappedIsNotHeldByAPipeAtItsLog) {
    test::ServiceWorld w;
    test::KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
    ASSERT_TRUE(test::eventually([&] { return test::port_accepts(w.panel); }, 30s)) << w.log() << svc.err();

    swap_in_users_folder(w, [&](const fs::path& theirs) {
        const fs::path pipe = theirs / "kestrelink.log";
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0) << pipe;
        give_to_user(pipe);
    });

    // The log shown is the one in the folder the service holds.
    const std::string held_log = test::read_file(w.root / "data.before" / "kestrelink.log");
    const std::string first_record = held_log.substr(0, held_log.find("\r\n"));
    ASSERT_FALSE(first_record.empty());
    // A pipe's open would hold a request for ever; a few seconds leave room for a loaded machine.
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        const test::HttpReply reply = log_tail(w, 5s);
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_NE(reply.body.find(first_record), std::string::npos) << reply.body;
    }
    const test::HttpReply status = test::parse_reply(test::http_get(w.panel, "/api/status", "127.0.0.1", 2s));
    EXPECT_EQ(status.status, 200) << status.body;
    EXPECT_EQ(fs::status(w.data / "kestrelink.log").type(), fs::file_type::fifo);

    svc.signal(SIGINT);
    EXPECT_EQ(svc.wait(30s), std::optional<int>(0)) << svc.err();
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(PlantedLinks, "the Windows program's files under links: tests/util/file_planted_test.cpp")
#endif
