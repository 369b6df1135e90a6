// The real executable under a hostile peer and under a burst: the service stays reachable for
// this computer and for other peers, and a burst of jobs is printed whole.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "e2e/service_world.h"
#include "platform/descriptors.h"
#include "platform/sockets.h"
#include "support/connect_from.h"
#include "support/http_raw_client.h"
#include "support/kestrelink_process.h"
#include "util/text.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;
using test::count_of;
using test::http_get;
using test::KestrelinkProcess;
using test::port_accepts;
using test::ServiceWorld;

// The bytes of every document the spool folder holds, sorted.
std::vector<std::string> printed(const std::filesystem::path& spool) {
    std::vector<std::string> docs;
    for (const auto& e : std::filesystem::directory_iterator(spool / "documents"))
        if (e.path().extension() == ".prn") docs.push_back(test::read_file(e.path()));
    std::sort(docs.begin(), docs.end());
    return docs;
}

size_t finished_documents(const std::filesystem::path& spool) {
    if (!std::filesystem::exists(spool / "documents")) return 0;
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(spool / "documents"))
        if (e.path().extension() == ".json") ++n;
    return n;
}

// One peer opens more silent connections than the service may hold descriptors, spread over the
// RAW, LPD and panel ports; everyone else is still served and the refusal is logged once.
TEST(UnderLoad, SilentConnectionsOfOnePeerLeaveTheServiceToEveryoneElse) {
    constexpr size_t DESCRIPTORS = 1024, SILENT = 1500;
    ASSERT_GE(platform::raise_descriptor_limit(), SILENT + 200) << "the test itself holds every silent connection";
    ServiceWorld w;
    KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out", DESCRIPTORS);
    ASSERT_TRUE(test::eventually([&] { return port_accepts(w.raw) && port_accepts(w.lpd); }, 20s))
        << w.log() << svc.err();

    // Connected one after another as fast as the handshakes go. The panel's queue of 5 may drop
    // an attempt now and then (the service is not slow, the client is that fast); such attempts
    // are let go at once rather than retried by the system a second later.
    std::vector<platform::Socket> silent;
    silent.reserve(SILENT);
    const int ports[] = {w.raw, w.lpd, w.panel};
    for (size_t i = 0; i < SILENT; ++i) {
        try {
            silent.push_back(test::connect_from("127.0.0.2", "127.0.0.1", static_cast<uint16_t>(ports[i % 3]), 100ms));
        } catch (const std::runtime_error&) {
        }
    }
    ASSERT_GT(silent.size(), DESCRIPTORS) << "more connections than the service may hold descriptors";

    // This computer's window still gets its page at once.
    const auto asked = std::chrono::steady_clock::now();
    const std::string status = http_get(w.panel, "/api/status");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_EQ(status.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << status;

    // Another computer still prints.
    const std::string job = "%!PS\n" + std::string(50000, 'k') + "\x1b%-12345X";
    test::connect_from("127.0.0.3", "127.0.0.1", static_cast<uint16_t>(w.raw)).send_all(job);
    ASSERT_TRUE(test::eventually([&] { return finished_documents(w.spool) == 1; })) << w.log();
    EXPECT_EQ(printed(w.spool), std::vector<std::string>{job});
    EXPECT_NE(test::read_file(w.spool / "documents" / "1.json").find("RAW от 127.0.0.3"), std::string::npos);

    const std::string log = w.log();
    EXPECT_EQ(count_of(log, " WARNING Слишком много соединений с 127.0.0.2: "), 1u) << log;
    EXPECT_EQ(count_of(log, "соединение не принято"), 0u) << "the service never ran out of descriptors\n" << log;
    silent.clear();
}

// A thousand jobs at once from this computer, all connected before any is sent: far more than a
// listen queue of 16 holds.
TEST(UnderLoad, AThousandSimultaneousRawJobsAreAllPrintedByteForByte) {
    constexpr size_t JOBS = 1000, SIZE = 64 * 1024;
    ASSERT_GE(platform::raise_descriptor_limit(), JOBS + 200) << "the test itself holds every connection";
    ServiceWorld w;
    KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out", 4096);
    ASSERT_TRUE(test::eventually([&] { return port_accepts(w.raw); }, 20s)) << w.log() << svc.err();

    std::vector<std::string> jobs;
    std::mt19937 random(7);
    for (size_t i = 0; i < JOBS; ++i) {
        std::string job = "job " + std::to_string(i) + "\n";
        while (job.size() < SIZE)
            job += static_cast<char>(random());
        jobs.push_back(std::move(job));
    }
    {
        // Every handshake is started before any is waited for: a thousand peers at once.
        std::vector<platform::Socket> conns;
        conns.reserve(JOBS);
        for (size_t i = 0; i < JOBS; ++i)
            conns.push_back(test::start_connect("", "127.0.0.1", static_cast<uint16_t>(w.raw)));
        for (auto& c : conns)
            test::finish_connect(c, 30s);
        for (size_t i = 0; i < JOBS; ++i) {
            conns[i].set_send_timeout(30s);
            conns[i].send_all(jobs[i]);
        }
    }  // all closed: each job ends here

    ASSERT_TRUE(test::eventually([&] { return finished_documents(w.spool) >= JOBS; }, 120s))
        << finished_documents(w.spool) << " printed\n"
        << w.log();
    std::sort(jobs.begin(), jobs.end());
    EXPECT_TRUE(printed(w.spool) == jobs) << "every job printed once, byte for byte";
    // The folders' firewall rule needs PowerShell, which this world has not: that line aside, no
    // error.
    const std::string log = w.log();
    EXPECT_EQ(count_of(log, " ERROR ") - count_of(log, " ERROR Брандмауэр для папок: "), 0u) << log;
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(E2eUnderLoad, "whole-process: the program as a child process (support/kestrelink_process)")
#endif
