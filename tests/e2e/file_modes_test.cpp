// What the program makes gets its mode whole, whatever the umask it was started with: under
// umask 000 a service left its settings and its journal open to every user's changes, and under
// 077 a log the window could not read. Whatever the umask, the real binary's config.json, log and
// the panel's port it publishes for the window are readable by all and changed by their owner
// alone, and its journal is its owner's alone.
// What others may change at config.json: tests/e2e/file_failures_test.cpp.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "e2e/service_world.h"
#include "platform/sockets.h"
#include "support/http_reply.h"
#include "support/kestrelink_process.h"
#include "support/scoped_umask.h"
#include "util/json.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(FileModes, WhatTheProgramMakesIsReadByAllAndChangedByItsOwnerAloneWhateverTheUmask) {
    for (const mode_t mask : {mode_t{0}, mode_t{077}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        test::ServiceWorld w;
        test::write_file(w.root / "choices.txt", "auto_update=1\n");
        {
            const test::ScopedUmask umask(mask);
            // The installer's choices write config.json anew.
            const auto setup =
                test::run_kestrelink(KL_BINARY, {"--apply-setup", (w.root / "choices.txt").string()}, w.env(), 60s);
            ASSERT_EQ(setup.code, 0) << setup.err;
            EXPECT_EQ(mode_of(w.data / "config.json"), 0644u) << "the installer's save";
            fs::remove(w.data / "kestrelink.log");

            test::KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
            ASSERT_TRUE(test::eventually([&] { return test::port_accepts(w.raw) && test::port_accepts(w.panel); }, 30s))
                << w.log() << svc.err();
            {
                auto c = platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(w.raw), 5s);
                c.send_all("%!PS\nshowpage\n");
            }
            EXPECT_TRUE(test::eventually([&] { return fs::exists(w.data / "jobs.jsonl"); }, 20s)) << w.log();
            const test::HttpReply reply =
                test::parse_reply(test::post_settings(w.panel, R"({"auto_update": false})", 10s));
            EXPECT_EQ(reply.status, 200) << reply.body;
            svc.signal(SIGINT);
            EXPECT_EQ(svc.wait(30s), std::optional<int>(0)) << svc.err();
        }
        for (const char* name : {"config.json", "kestrelink.log", "panel_port.json"})
            EXPECT_EQ(mode_of(w.data / name), 0644u) << name;
        EXPECT_EQ(test::read_file(w.data / "panel_port.json"), "{\"panel_port\": " + std::to_string(w.panel) + "}\r\n");
        // The journal is read through the service alone, and nobody else may open it.
        EXPECT_EQ(mode_of(w.data / "jobs.jsonl"), 0600u);
        EXPECT_EQ(json_parse(test::read_file(w.data / "config.json"))["auto_update"], false) << "the service's save";
    }
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(FileModes,
                   "Windows has no umask: the folder's rights stand in (tests/util/file_owner_only_test.cpp)")
#endif
