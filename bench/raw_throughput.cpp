// How fast a RAW port takes a big job and how much memory the service needs for it: one 1 GiB
// job over loopback to one printer of a spool folder, then 8 simultaneous 256 MiB jobs. Jobs
// beyond 64 MiB go through a file, so memory must stay near 8 x 64 MiB, not near the job sizes.
//
//   bench_raw_throughput [work folder]    (default: the system's temporary folder)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "common/config.h"
#include "platform/sockets.h"
#include "service/kestrelink.h"
#include "util/json.h"

namespace fs = std::filesystem;
using namespace kestrelink;
using Steady = std::chrono::steady_clock;

namespace {

constexpr size_t MiB = size_t{1} << 20;

// Resident-set figures of this process in MiB ("VmHWM": the peak, "VmRSS": now).
double status_mib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size() + 1)) / 1024.0;
    return -1;
}

// Starts a new peak from the present size.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void send_job(uint16_t port, size_t bytes) {
    auto conn = platform::connect_tcp("127.0.0.1", port);
    std::string block(MiB, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 131 % 251);
    for (size_t sent = 0; sent < bytes; sent += block.size())
        conn.send_all(block);
    conn.close();
}

// The complete documents of the spool folder (ids keep counting across runs, so count files).
std::vector<fs::path> documents(const fs::path& spool) {
    std::vector<fs::path> done;
    if (!fs::exists(spool / "documents")) return done;
    for (auto& e : fs::directory_iterator(spool / "documents"))
        if (e.path().extension() == ".json") done.push_back(fs::path(e.path()).replace_extension(".prn"));
    return done;
}

void run(const char* what, uint16_t port, const fs::path& spool, size_t jobs, size_t job_bytes) {
    fs::remove_all(spool / "documents");
    reset_peak();
    const double before = status_mib("VmRSS:");
    const auto t0 = Steady::now();
    std::vector<std::thread> senders;
    for (size_t i = 0; i < jobs; ++i)
        senders.emplace_back(send_job, port, job_bytes);
    for (auto& s : senders)
        s.join();
    const auto limit = Steady::now() + std::chrono::minutes(10);
    while (documents(spool).size() < jobs) {
        if (Steady::now() > limit) {
            std::printf("%s: the documents did not arrive\n", what);
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double secs = std::chrono::duration<double>(Steady::now() - t0).count();
    uintmax_t printed = 0;
    for (auto& doc : documents(spool))
        printed += fs::file_size(doc);
    std::printf("%s: %zu MiB printed in %.2f s = %.0f MB/s; memory %.0f MiB before, peak %.0f MiB\n", what,
                static_cast<size_t>(printed / MiB), secs, static_cast<double>(printed) / 1e6 / secs, before,
                status_mib("VmHWM:"));
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const fs::path work = base / ("kl-raw-bench-" + std::to_string(::getpid()));
    const fs::path data = work / "data", spool = work / "spool";
    fs::create_directories(data);
    fs::create_directories(spool);
    setenv("KESTRELINK_DIR", data.c_str(), 1);
    setenv("KESTRELINK_SPOOL", spool.c_str(), 1);
    std::ofstream(spool / "printers.json") << R"([{"name": "Bench", "port": "USB001", "driver": "Generic"}])";

    uint16_t port;
    {
        platform::Listener probe(0, 1);
        port = probe.port();
    }
    {
        Config cfg((data / "config.json").string());
        cfg.data["lpd_enabled"] = false;
        cfg.data["printers"]["Bench"] = {{"enabled", true}, {"port", port}, {"queue", "Bench"}, {"split_idle_ms", 0}};
        Kestrelink k(cfg);
        k.refresh_printers();
        k.reconcile();
        if (!k.listeners().raw.count("Bench")) {
            std::printf("port %u did not open\n", port);
            return 1;
        }
        run("1 x 1 GiB", port, spool, 1, 1024 * MiB);
        run("8 x 256 MiB", port, spool, 8, 256 * MiB);
    }
    fs::remove_all(work);
    return 0;
}
