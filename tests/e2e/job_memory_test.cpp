// The real service under many big jobs at once and with a full data folder: every job arrives
// whole while the service's memory stays within one budget for all jobs together, and a job
// that cannot be kept whole is recorded as failed and never printed.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "print/job_pool.h"
#include "service_world.h"
#include "support/noise_bytes.h"
#include "support/process_usage.h"
#include "util/errors.h"
#include "util/json.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::KestrelinkProcess;
using test::ServiceWorld;

constexpr size_t MiB = size_t{1} << 20;
constexpr size_t STAMP = 4096;

// One pattern for every job, each 4 KiB of it stamped with the job's number and the offset, so a
// byte in the wrong job or at the wrong place shows.
const std::string& pattern() {
    static const std::string bytes = test::noise_bytes(MiB, 2463534242u);
    return bytes;
}

// The MiB of job `job` that starts at `offset` (a multiple of 1 MiB).
void job_bytes(std::string& out, uint64_t job, uint64_t offset) {
    out = pattern();
    for (size_t p = 0; p < out.size(); p += STAMP) {
        const uint64_t at = offset + p;
        std::memcpy(out.data() + p, &job, 8);
        std::memcpy(out.data() + p + 8, &at, 8);
    }
}

void send_job(platform::Socket& conn, uint64_t job, size_t size) {
    std::string block;
    for (uint64_t at = 0; at < size; at += MiB) {
        job_bytes(block, job, at);
        conn.send_all(block);
    }
}

void send_raw(int port, uint64_t job, size_t size) {
    auto conn = platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(port), 5s);
    send_job(conn, job, size);
}

void expect_ack(platform::Socket& conn) {
    char b = 1;
    if (conn.recv(&b, 1) != 1 || b != 0) throw RuntimeError("LPD: no acknowledgement");
}

// One LPD connection that brings one data file per job, then closes.
void send_lpd(int port, const std::string& queue, const std::vector<uint64_t>& jobs, size_t size) {
    auto conn = platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(port), 5s);
    conn.set_recv_timeout(60s);
    conn.send_all("\2" + queue + "\n");
    expect_ack(conn);
    for (uint64_t job : jobs) {
        conn.send_all("\3" + std::to_string(size) + " dfA" + std::to_string(job) + "host\n");
        expect_ack(conn);
        send_job(conn, job, size);
        conn.send_all(std::string(1, '\0'));
        expect_ack(conn);
    }
    conn.shutdown_send();
    char b;
    conn.recv(&b, 1);
}

// The complete documents of the spool folder.
std::vector<fs::path> documents(const fs::path& spool) {
    std::vector<fs::path> done;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(spool / "documents", ec))
        if (e.path().extension() == ".json") done.push_back(fs::path(e.path()).replace_extension(".prn"));
    return done;
}

// The job a printed document holds when it holds exactly that job's `size` bytes.
std::optional<uint64_t> whole_job(const fs::path& prn, size_t size) {
    if (fs::file_size(prn) != size) return std::nullopt;
    std::ifstream in(prn, std::ios::binary);
    std::string got(MiB, '\0'), want;
    uint64_t job = 0;
    for (uint64_t at = 0; at < size; at += MiB) {
        in.read(got.data(), static_cast<std::streamsize>(MiB));
        if (at == 0) std::memcpy(&job, got.data(), 8);
        job_bytes(want, job, at);
        if (got != want) return std::nullopt;
    }
    return job;
}

// What the service's memory may grow by beyond the budget: connection threads, the LPD reader,
// the buffers of the jobs that found no block (under 1 MiB here). Under AddressSanitizer every
// thread and allocation carries the sanitizer's bookkeeping on top (some 7 MiB here). Without
// the budget the growth was the jobs' 1.2 GiB.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t OVERHEAD = 32 * MiB;
#else
constexpr uint64_t OVERHEAD = 16 * MiB;
#endif

// 24 RAW jobs of 40 MiB and an LPD connection with six data files of 48 MiB, all at once:
// 1.2 GiB, which the service used to hold whole. Peak memory is measured against the service's
// own peak after one job of each kind, so what the binary, the sanitizer and the first job set
// up once is left out and only the growth under the load counts.
TEST(JobMemory, ManyBigJobsAtOnceArriveWholeWithinTheBudget) {
    constexpr size_t RAW_JOBS = 24, RAW_SIZE = 40 * MiB, LPD_FILES = 6, LPD_SIZE = 48 * MiB;
    ServiceWorld w;
    KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
    ASSERT_TRUE(test::eventually([&] { return test::port_accepts(w.raw) && test::port_accepts(w.lpd); }, 20s))
        << w.log() << svc.err();

    send_raw(w.raw, 1000, MiB);
    send_lpd(w.lpd, "Кухня", {1001}, MiB);
    ASSERT_TRUE(test::eventually([&] { return documents(w.spool).size() == 2; }, 20s)) << w.log();
    const uint64_t baseline = test::peak_resident(svc.pid());
    ASSERT_GT(baseline, 0u) << "the service is gone\n" << svc.err();

    std::vector<std::thread> senders;
    for (uint64_t job = 0; job < RAW_JOBS; ++job)
        senders.emplace_back([&, job] { EXPECT_NO_THROW(send_raw(w.raw, job, RAW_SIZE)); });
    senders.emplace_back([&] {
        std::vector<uint64_t> jobs;
        for (uint64_t job = RAW_JOBS; job < RAW_JOBS + LPD_FILES; ++job)
            jobs.push_back(job);
        EXPECT_NO_THROW(send_lpd(w.lpd, "Кухня", jobs, LPD_SIZE));
    });
    for (auto& s : senders)
        s.join();
    ASSERT_TRUE(test::eventually([&] { return documents(w.spool).size() == 2 + RAW_JOBS + LPD_FILES; }, 120s))
        << w.log();
    const uint64_t peak = test::peak_resident(svc.pid());
    ASSERT_GT(peak, 0u) << "the service is gone\n" << svc.err();

    std::set<uint64_t> arrived;
    for (const fs::path& prn : documents(w.spool)) {
        const size_t size = fs::file_size(prn);
        if (size == MiB) continue;  // the first two
        const auto job = whole_job(prn, size);
        ASSERT_TRUE(job) << prn << " is not one job's bytes, whole and in order";
        EXPECT_EQ(size, *job < RAW_JOBS ? RAW_SIZE : LPD_SIZE) << "job " << *job;
        arrived.insert(*job);
    }
    EXPECT_EQ(arrived.size(), RAW_JOBS + LPD_FILES);
    EXPECT_LT(peak - baseline, JOB_MEMORY_BUDGET + OVERHEAD)
        << "peak " << peak / MiB << " MiB after " << baseline / MiB << " MiB at rest";
    // The spill files are gone with their jobs.
    for (const auto& e : fs::directory_iterator(w.data))
        EXPECT_NE(e.path().extension(), ".part") << e.path();
}

// The data folder on a small tmpfs of its own (a mount namespace for the service alone): a
// 100 MiB RAW job passes the memory budget, its file fills the folder, and the job is lost:
// recorded as failed with the reason in the journal and the log, and nothing is printed.
TEST(JobMemory, AJobThatFindsTheDataFolderFullIsRecordedAsFailedAndNotPrinted) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    ServiceWorld w;
    // config.json is copied onto the new mount, which hides the folder's own files. The mount's
    // root is the service's own (a tmpfs is open to everyone by default, and a mount point cannot
    // be moved aside).
    const std::string script =
        "cp \"$0/config.json\" \"$0.seed\" && mount -t tmpfs -o size=16m,mode=0755 kestrelink-test \"$0\" && "
        "cp \"$0.seed\" \"$0/config.json\" && exec \"$1\" --service";
    KestrelinkProcess svc("/usr/bin/unshare",
                          {"-m", "--propagation", "private", "/bin/sh", "-c", script, w.data.string(), KL_BINARY},
                          w.env(), w.root / "out");
    ASSERT_TRUE(test::eventually([&] { return test::port_accepts(w.raw); }, 20s)) << svc.out() << svc.err();
    // The folder as the service sees it, through its own mount namespace.
    const fs::path data = fs::path("/proc/" + std::to_string(svc.pid()) + "/root") / w.data.relative_path();

    try {
        send_raw(w.raw, 7, 100 * MiB);
    } catch (const Error&) {
        // The service ends the connection as soon as the job is lost.
    }
    std::string journal;
    ASSERT_TRUE(test::eventually(
        [&] {
            try {
                journal = test::read_file(data / "jobs.jsonl");
            } catch (...) {
            }
            return !journal.empty();
        },
        30s))
        << svc.out();
    const Json job = json_parse(journal.substr(0, journal.find("\r\n")));
    EXPECT_EQ(job["ok"], false);
    EXPECT_EQ(job["proto"], "RAW");
    const std::string reason = job["info"];
    EXPECT_NE(reason.find("задание не напечатано: не удалось сохранить его целиком — [Errno 28] "), std::string::npos)
        << reason;
    EXPECT_GE(job["size"].get<uint64_t>(), JOB_MEMORY_BUDGET) << "what arrived is counted";
    EXPECT_LE(job["size"].get<uint64_t>(), 100 * MiB);
    // The journal entry is written before the log line: wait for the line.
    const std::string line =
        " ERROR RAW ОШИБКА от 127.0.0.1 → «Кухня»: " + std::to_string(job["size"].get<uint64_t>()) + " байт, " +
        reason + "\r\n";
    std::string log;
    EXPECT_TRUE(test::eventually(
        [&] {
            log = test::read_file(data / "kestrelink.log");
            return log.find(line) != std::string::npos;
        },
        10s))
        << log;

    EXPECT_TRUE(documents(w.spool).empty()) << "nothing printed";
    EXPECT_FALSE(fs::exists(w.spool / "documents" / "1.prn"));
    for (const auto& e : fs::directory_iterator(data))
        EXPECT_NE(e.path().extension(), ".part") << e.path();
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(E2eJobMemory, "whole-process: the program as a child process (support/kestrelink_process)")
#endif
