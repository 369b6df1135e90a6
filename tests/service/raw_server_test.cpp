// RAW print ports over real loopback sockets and the spool folder: how the bytes of a connection
// become jobs, and which peers get in.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>

#include "print/job_pool.h"
#include "print_server_world.h"
#include "service/raw_server.h"
#include "support/scoped_env.h"
#include "util/errors.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;
using test::wait_until;

class RawServer : public ::testing::Test {
protected:
    // One shared printer, "Касса", on a free port; `factor` as for the world's clock.
    void open(long long split_ms = 0, double factor = 0.001) {
        world.clock.factor = factor;
        world.windows({"Касса"}, extra);
        port = test::free_port();
        world.share("Касса", port, split_ms);
        world.open();
        ASSERT_EQ(world.k().listeners().raw.count("Касса"), 1u);
    }
    platform::Socket connect(const std::string& host = "127.0.0.1") {
        return platform::connect_tcp(host, static_cast<uint16_t>(port), 5s);
    }
    // Only the accept loop runs: every connection has ended.
    bool connections_ended() { return test::KestrelinkProbe(world.k()).threads().running() == 1; }
    // Waits for the server to end the connection; true when it did.
    static bool closed_by_server(platform::Socket& c, std::chrono::seconds limit = 10s) {
        c.set_recv_timeout(limit);
        char b;
        try {
            return c.recv(&b, 1) == 0;
        } catch (const Error&) {
            return false;
        }
    }

    test::PrintServerWorld world;
    Json extra = Json::object();
    int port = 0;
};

TEST_F(RawServer, OneConnectionIsOneJobPrintedAfterTheClose) {
    struct Case {
        std::string host, peer;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"},  // arrives as ::ffff:127.0.0.1 on the dual-stack socket
        {"::1", "::1"},
    };
    open(0, 1.0);  // real time: the pauses between the pieces never reach the 300 s of silence
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.host);
        auto conn = connect(c.host);
        conn.send_all("\x1b@Чек ");
        std::this_thread::sleep_for(20ms);
        conn.send_all(std::string("\0\xff", 2));
        conn.send_all(" конец");
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(world.documents(), i) << "printed before the peer closed";
        conn.close();
        ASSERT_TRUE(wait_until([&] { return world.documents() == i + 1; }));
        const std::string sent = "\x1b@Чек " + std::string("\0\xff", 2) + " конец";
        EXPECT_EQ(world.document(i + 1), sent);
        EXPECT_EQ(world.job(i + 1).document, "RAW от " + c.peer);
        ASSERT_TRUE(wait_until([&] { return connections_ended(); }));
        const Json job = to_json(world.k().jobs_copy(1).at(0));
        EXPECT_EQ(job["peer"], c.peer);
        EXPECT_EQ(job["proto"], "RAW");
        EXPECT_EQ(job["printer"], "Касса");
        EXPECT_EQ(job["size"], sent.size());
        EXPECT_EQ(job["ok"], true);
    }
}

TEST_F(RawServer, ConnectAndCloseGivesNoJob) {
    open();
    connect().close();
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(wait_until([&] { return connections_ended(); }));
    EXPECT_EQ(world.documents(), 0u);
    EXPECT_TRUE(world.k().jobs_copy(10).empty());
}

// A pause as long as the split interval (or 300 s without one) prints the bytes so far while
// the connection stays open; later bytes make a job of their own.
struct PauseCase {
    const char* what;
    long long split_ms;
    double factor;
};

class RawPause : public RawServer, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(RawPause, PrintsTheBytesSoFarAndReadingGoesOn) {
    open(GetParam().split_ms, GetParam().factor);
    auto conn = connect();
    conn.send_all("первое");
    // The first job is printed while the connection is still open.
    ASSERT_TRUE(wait_until([&] { return world.documents() == 1; }));
    EXPECT_EQ(world.document(1), "первое");
    conn.send_all("второе");
    conn.close();
    ASSERT_TRUE(wait_until([&] { return world.documents() == 2; }));
    EXPECT_EQ(world.document(2), "второе");
    ASSERT_TRUE(wait_until([&] { return connections_ended(); }));
}

INSTANTIATE_TEST_SUITE_P(Pauses, RawPause,
                         ::testing::Values(PauseCase{"split_200ms", 200, 1.0},
                                           PauseCase{"no_split_300s_silence", 0, 0.001}),
                         [](const auto& info) { return std::string(info.param.what); });

// The split setting is read afresh by every connection, in whatever form the file holds it.
TEST_F(RawServer, SplitSettingIsReadAsAWholeNumberOfMilliseconds) {
    struct Case {
        Json split;
        std::vector<std::string> jobs;  // what "a", a pause of 400 ms, "b", close print
    };
    const std::vector<Case> cases = {
        {"150", {"a", "b"}},
        {150.9, {"a", "b"}},
        {-5, {"ab"}},
        {false, {"ab"}},
        {"", {"ab"}},
        // Longer than the clock can count: no pause is ever that long.
        {10'000'000'000'000LL, {"ab"}},
        // Not a whole number: the connection is closed unread.
        {"150.5", {}},
    };
    open(0, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(json_dump(c.split));
        {
            std::lock_guard hold(world.w.cfg->lock);
            world.w.cfg->data["printers"]["Касса"]["split_idle_ms"] = c.split;
        }
        const size_t before = world.documents();
        auto conn = connect();
        if (c.jobs.empty()) {
            EXPECT_TRUE(closed_by_server(conn, 5s));
        } else {
            conn.send_all("a");
            std::this_thread::sleep_for(400ms);
            conn.send_all("b");
            conn.close();
        }
        ASSERT_TRUE(wait_until([&] { return connections_ended(); }));
        ASSERT_EQ(world.documents(), before + c.jobs.size());
        for (size_t i = 0; i < c.jobs.size(); ++i)
            EXPECT_EQ(world.document(before + i + 1), c.jobs[i]);
    }
}

TEST_F(RawServer, AnIdlePeerIsReleasedAfter300Seconds) {
    // Split 2 s: time-outs come every 2 s, but with nothing buffered only the idle rule counts.
    open(2000);
    const auto begun = std::chrono::steady_clock::now();
    auto silent = connect();
    EXPECT_TRUE(closed_by_server(silent));
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 290ms);
    ASSERT_TRUE(wait_until([&] { return connections_ended(); }));
    EXPECT_EQ(world.documents(), 0u);
}

TEST_F(RawServer, WithoutSplitAnIdleJobIsPrintedThenTheConnectionEnds) {
    open();
    const auto begun = std::chrono::steady_clock::now();
    auto conn = connect();
    conn.send_all("забыли закрыть");
    EXPECT_TRUE(closed_by_server(conn));
    // 300 s until the job, 300 more until the end.
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 590ms);
    ASSERT_EQ(world.documents(), 1u);
    EXPECT_EQ(world.document(1), "забыли закрыть");
}

TEST_F(RawServer, AResetMidDataPrintsWhatArrived) {
    open();
    auto conn = connect();
    const std::string part(100000, 'x');
    conn.send_all(part);
    std::this_thread::sleep_for(200ms);  // the server has read it
    linger hard{1, 0};                   // close with a reset, not an orderly end
    ASSERT_EQ(setsockopt(conn.native(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    conn.close();
    ASSERT_TRUE(wait_until([&] { return world.documents() == 1; }));
    EXPECT_EQ(world.document(1), part);
}

// Beyond 64 MiB a job moves to a file in the data folder; the file goes once the job was handed
// over, even when printing fails.
TEST_F(RawServer, ABigJobGoesThroughAFileThatIsRemovedAfterAFailedPrint) {
    extra["Касса"] = {{"fail", {{"write", 5}}}};
    open(0, 1.0);  // real time: a slow write of the file never looks like 300 s of silence
    auto part_files = [&] {
        size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(world.w.dir.path()))
            n += e.path().extension() == ".part";
        return n;
    };
    auto conn = connect();
    const std::string block(1 << 20, 'z');
    for (size_t sent = 0; sent <= JOB_MEMORY_BUDGET; sent += block.size())
        conn.send_all(block);
    EXPECT_TRUE(wait_until([&] { return part_files() == 1; }));
    conn.close();
    ASSERT_TRUE(wait_until([&] { return connections_ended(); }));
    const Json job = to_json(world.k().jobs_copy(1).at(0));
    EXPECT_EQ(job["ok"], false);
    EXPECT_EQ(job["size"], JOB_MEMORY_BUDGET + block.size());
    EXPECT_EQ(part_files(), 0u);
}

// A connection's job takes its memory from the pool it is given, once bytes come: whole within
// the budget, whole through its file beyond it, and lost, never cut, when that file cannot be
// written: the connection then ends at once and the job is handed over saying why, with no byte
// to print.
TEST(RawJobMemory, WholeInMemoryWholeThroughItsFileOrLost) {
    struct Case {
        const char* what;
        size_t budget;       // of a pool of 16 KiB blocks
        bool folder_usable;  // the data folder can hold the job's file
        bool lost;
    } cases[] = {
        {"within the budget", size_t{1} << 20, true, false},
        {"beyond it, through its file", size_t{64} << 10, true, false},
        {"beyond it, its file cannot be made", size_t{64} << 10, false, true},
    };
    std::string sent(size_t{600} << 10, '\0');
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 7 % 253);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::write_file(dir / "file", "x");
        const auto data = c.folder_usable ? dir / "data" : dir / "file" / "data";
        test::ScopedEnv env;
        env.set("KESTRELINK_DIR", data.string());
        Config cfg((dir / "config.json").string());
        JobPool pool(c.budget, size_t{16} << 10);
        struct Job {
            std::string bytes;
            uint64_t size;
            std::optional<std::string> lost;
        };
        std::vector<Job> jobs;
        // The service holds its data folder; one that cannot be made leaves it none to hold.
        std::error_code made;
        std::filesystem::create_directories(data, made);
        const OwnFolder folder = made ? OwnFolder() : OwnFolder::open(data.string());
        kestrelink::RawServer raw(
            cfg, folder,
            [&](const std::string&, const JobData& job, const std::string&, const std::string&,
                const std::optional<std::string>&) {
                std::string bytes;
                for (uint64_t at = 0; !job.lost_reason() && at < job.size(); at = bytes.size())
                    bytes += job.piece(at, job.size() - at);
                jobs.push_back({bytes, job.size(), job.lost_reason()});
            },
            pool);
        platform::Listener listener(0, 4);
        auto client = platform::connect_tcp("127.0.0.1", listener.port(), 5s);
        auto accepted = listener.accept(5s);
        ASSERT_TRUE(accepted);
        std::thread serving([&] { raw.connection("P", std::move(accepted->socket), "127.0.0.1"); });
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(pool.in_use(), 0u) << "a connection that has sent nothing holds no memory";
        try {
            client.send_all(sent);
            client.shutdown_send();
            client.set_recv_timeout(5s);
            char b;
            client.recv(&b, 1);  // the end of the connection, once the server is done reading
        } catch (const Error&) {
            EXPECT_TRUE(c.lost) << "only a lost job ends the connection before the peer closes";
        }
        serving.join();

        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].lost.has_value(), c.lost);
        if (c.lost) {
            EXPECT_NE(jobs[0].lost->find("не удалось сохранить его целиком"), std::string::npos) << *jobs[0].lost;
            EXPECT_GE(jobs[0].size, c.budget) << "what arrived is counted";
        } else {
            EXPECT_EQ(jobs[0].size, sent.size());
            EXPECT_TRUE(jobs[0].bytes == sent);
        }
        EXPECT_EQ(pool.in_use(), 0u);
        if (c.folder_usable) {
            EXPECT_TRUE(!std::filesystem::exists(data) || std::filesystem::is_empty(data))
                << "no file outlives the job";
        }
    }
}

// In a network namespace of its own, the loopback device also carries 10.0.0.7, a peer that the
// allow-list can refuse (loopback itself is always admitted).
TEST_F(RawServer, ForeignPeer) {
    if (!std::getenv("KL_RAW_NETNS")) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string cmd =
            "KL_RAW_NETNS=1 unshare -rn sh -c 'ip link set lo up && ip addr add 10.0.0.7/8 dev lo && "
            "exec \"$0\" --gtest_filter=RawServer.ForeignPeer' '" +
            self + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << "rerun with KL_RAW_NETNS=1 in a namespace to see why";
        return;
    }
    world.w.cfg->data["allow_from"] = "192.168.0.0/16";
    open();

    auto refused = connect("10.0.0.7");
    EXPECT_TRUE(closed_by_server(refused, 5s));
    refused.close();
    EXPECT_EQ(world.w.logs.count("RAW: 10.0.0.7 не в списке разрешённых — отказ"), 1u);
    EXPECT_EQ(test::KestrelinkProbe(world.k()).threads().running(), 1u) << "no connection thread";

    world.w.cfg->data["allow_from"] = "10.0.0.0/8";
    auto conn = connect("10.0.0.7");
    conn.send_all("из сети");
    conn.close();
    ASSERT_TRUE(wait_until([&] { return world.documents() == 1; }));
    EXPECT_EQ(world.job(1).document, "RAW от 10.0.0.7");
    ASSERT_TRUE(wait_until([&] { return connections_ended(); }));
    EXPECT_EQ(world.k().jobs_copy(1).at(0).peer, "10.0.0.7");
    EXPECT_EQ(world.w.logs.count("не в списке разрешённых"), 1u);
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(ServiceRawServer, "POSIX socket options in the test")
#endif
