// The real executable under a hostile peer and under a burst: the service stays reachable for
// this computer and for other peers, and a burst of jobs is printed whole.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/service_world.h"
#include "platform/descriptors.h"
#include "platform/sockets.h"
#include "support/connect_from.h"
#include "support/http_raw_client.h"
#include "support/kestrelink_process.h"
#include "support/lpd_client.h"
#include "support/net_namespace.h"
#include "support/outsiders.h"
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

// The addresses of the two computers of the test below, each in a network namespace of its own.
constexpr const char* SERVICE_IP = "10.78.0.1";
constexpr const char* OTHER_IP = "10.78.0.2";

// A user without rights on the service's computer (uid 65534) holds tens of silent connections to
// the panel and as many silent connections to every port from loopback as it can open: another
// computer still prints over RAW and LPD and gets its panel page, and the window's status is
// answered, each at once.
TEST(UnderLoad, ALocalUsersSilentConnectionsLeaveTheServiceToOtherComputersAndTheWindow) {
    if (const auto why = test::cannot_build_namespace()) GTEST_SKIP() << *why;
    if (const auto why = test::cannot_read_as_nobody()) GTEST_SKIP() << *why;
    // More silent panel connections than the panel has workers, and in all more connections than
    // the service may hold descriptors.
    constexpr size_t DESCRIPTORS = 1024, PANEL_SILENT = 70, SILENT = 1430;
    ASSERT_GE(platform::raise_descriptor_limit(), PANEL_SILENT + SILENT + 200)
        << "the user's process holds every silent connection";
    test::Namespace here("flood"), other("flood-o");
    ASSERT_TRUE(here.ok() && other.ok());
    ASSERT_EQ(here.ip({"link", "set", "lo", "up"}), 0);
    ASSERT_EQ(other.ip({"link", "set", "lo", "up"}), 0);
    ASSERT_EQ(here.veth_to(other, "kl-fl0", std::string(SERVICE_IP) + "/24", "kl-fl1", std::string(OTHER_IP) + "/24"),
              0);
    ServiceWorld w;
    const std::vector<std::string> argv = here.exec_inside({KL_BINARY, "--service"});
    KestrelinkProcess svc(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), w.env(), w.root / "out",
                          DESCRIPTORS);
    bool up = false;
    here.run_inside([&] {
        up = test::eventually([&] { return port_accepts(w.raw) && port_accepts(w.lpd) && port_accepts(w.panel); }, 30s);
    });
    ASSERT_TRUE(up) << w.log() << svc.err();

    // The user's process, started on the service's computer: it says how many connections it
    // holds, then holds them until the test lets go.
    std::array<int, 2> ready{}, hold{};
    ASSERT_EQ(::pipe2(ready.data(), O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(hold.data(), O_CLOEXEC), 0);
    int user_code = -1;
    std::thread user([&] {
        here.run_inside([&] {
            user_code = test::as_nobody([&](int) {
                ::close(ready[0]);
                ::close(hold[1]);
                std::vector<platform::Socket> held;
                held.reserve(PANEL_SILENT + SILENT);
                const auto open = [&](const char* dest, int port, std::chrono::milliseconds limit) {
                    try {
                        held.push_back(test::connect_from("", dest, static_cast<uint16_t>(port), limit));
                    } catch (const std::exception&) {
                    }
                };
                for (size_t i = 0; i < PANEL_SILENT; ++i)
                    open(i % 2 ? "::1" : "127.0.0.1", w.panel, 5s);
                const size_t panel = held.size();
                const int ports[] = {w.raw, w.lpd, w.panel};
                for (size_t i = 0; i < SILENT; ++i)
                    open(i % 2 ? "::1" : "127.0.0.1", ports[i % 3], 100ms);
                const size_t counts[] = {panel, held.size()};
                if (::write(ready[1], counts, sizeof counts) != sizeof counts) return 2;
                char c;
                (void)!::read(hold[0], &c, 1);  // until the test closes its end
                return 0;
            });
        });
    });
    // The test's copies of the user's ends stay open until it has spoken: the process is forked
    // on the thread above at a moment of its own.
    size_t counts[2] = {0, 0};
    pollfd said{ready[0], POLLIN, 0};
    const bool told =
        ::poll(&said, 1, 120000) == 1 && ::read(ready[0], counts, sizeof counts) == static_cast<ssize_t>(sizeof counts);
    ::close(hold[0]);
    ::close(ready[1]);
    ::close(ready[0]);
    if (!told) {
        ::close(hold[1]);
        user.join();
        FAIL() << "the user's process ended with " << user_code << " before it held its connections";
    }
    struct LetGo {
        int hold;
        std::thread& user;
        void end() {
            if (hold < 0) return;
            ::close(hold);
            hold = -1;
            user.join();
        }
        ~LetGo() { end(); }
    } let_go{hold[1], user};
    EXPECT_EQ(counts[0], PANEL_SILENT);
    ASSERT_GT(counts[1], DESCRIPTORS) << "more connections than the service may hold descriptors";
    std::this_thread::sleep_for(500ms);  // every connection taken, held or closed by the service

    // Another computer prints over RAW and LPD, and gets its panel page.
    const std::string raw_job = "%!PS\n" + std::string(50000, 'r') + "\x1b%-12345X";
    const std::string lpd_job = "%!PS\n" + std::string(40000, 'l') + "\x1b%-12345X";
    std::string page;
    auto asked = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration took{};
    other.run_inside([&] {
        platform::connect_tcp(SERVICE_IP, static_cast<uint16_t>(w.raw), 5s).send_all(raw_job);
        test::send_lpd_job(w.lpd, "Кухня", "с другого компьютера", {lpd_job}, SERVICE_IP);
        page = test::exchange_raw(SERVICE_IP, static_cast<uint16_t>(w.panel),
                                  std::string("GET / HTTP/1.0\r\nHost: ") + SERVICE_IP + "\r\n\r\n", 10s);
        took = std::chrono::steady_clock::now() - asked;
    });
    EXPECT_EQ(page.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << page.substr(0, 200);
    EXPECT_LT(took, 5s);
    ASSERT_TRUE(test::eventually([&] { return finished_documents(w.spool) == 2; }, 20s)) << w.log();
    EXPECT_EQ(printed(w.spool), (std::vector<std::string>{lpd_job, raw_job}));
    const std::string journal = test::read_file(w.data / "jobs.jsonl");
    EXPECT_EQ(count_of(journal, std::string("\"peer\": \"") + OTHER_IP + "\""), 2u) << journal;

    // The window on the service's computer gets its status.
    std::string status;
    asked = std::chrono::steady_clock::now();
    here.run_inside([&] { status = http_get(w.panel, "/api/status"); });
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    EXPECT_EQ(status.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << status.substr(0, 200);

    const std::string log = w.log();
    EXPECT_EQ(count_of(log, " (пользователь 65534): "), 1u) << "the user's refusal is named once\n" << log;
    EXPECT_EQ(count_of(log, "соединение не принято"), 0u) << "the service never ran out of descriptors\n" << log;
    let_go.end();
    EXPECT_EQ(user_code, 0);
    svc.signal(SIGTERM);
    EXPECT_TRUE(svc.wait(30s).has_value()) << svc.err();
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
