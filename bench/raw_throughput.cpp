// How fast the service takes print jobs and how much memory it needs for them, against Debian's
// p910nd (RAW, port 9100) and LPRng's lpd (LPD): the real kestrelink binary and the peer take
// turns on the same cases, and every case prints min/median/max of each and the ratio of the
// medians (above 1: kestrelink is faster). Beside the rates, the medians of what a run cost:
// processor seconds per GB of the server's process (not for LPRng, whose helpers do the work)
// and the most its files held at once in the work folder's file system.
//   16 MiB stream   32 RAW jobs of 16 MiB, one after the other
//   1 GiB job       one RAW job of 1 GiB
//   8 x 256 MiB     eight RAW jobs of 256 MiB at once, with the server's peak resident memory
//   LPD 256 MiB     one LPD job (control file, one data file of 256 MiB)
// A job counts as done once its bytes are all in the server's output: a complete document of the
// spool folder for kestrelink, the output file for LPRng, and for p910nd, which writes while it
// reads, the server's close of the connection. Every server keeps every job in files of the same
// work folder: p910nd would overwrite its output file with each job (it opens it without
// O_APPEND), writing into the same cache pages again and again where the others need new ones,
// so it is run with a small preloaded library that opens that one file for appending. After each
// run the outputs must hold exactly the bytes sent, or the benchmark fails.
//
// Run as root, the benchmark moves into a network and mount namespace of its own, where the
// peers' fixed ports (9100, 515) and their lock files (/run) touch nothing else on the machine.
// Without root, or without a peer installed, it says so and measures kestrelink alone.
//
//   bench_raw_throughput [pairs, default 3] [work folder: "tmpfs" (the default as root), a memory
//                        file system of its own; or a folder, such as /tmp, on a disk]
//                        [only the cases whose name holds this text]
// The work folder's file system is the same for both servers, and a memory file system is the
// default because a disk's file cache charges each server for how it writes rather than for what:
// on a virtual machine whose host takes back free memory, the cache's big pages for big writes
// (64 KiB WritePrinter pieces, 1 MiB blocks of a job's file) come back slowly, page by page
// from the host, while the small pages of p910nd's 8 KiB writes are at hand; a memory file
// system gives every write the same small pages.
// KL_BENCH_KESTRELINK names another kestrelink binary to measure (an older build, say).
#include <fmt/format.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "platform/sockets.h"
#include "util/errors.h"

namespace {

using namespace kestrelink;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr size_t MiB = size_t{1} << 20;
using bench::end_tree;
using bench::spawn;
using bench::write;

bool on_path(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Steady::now() + limit;
    while (!done()) {
        if (Steady::now() > end) return false;
        // Often enough that noticing a finished run adds next to nothing to its time.
        std::this_thread::sleep_for(250us);
    }
    return true;
}

bool accepts(uint16_t port) {
    try {
        platform::connect_tcp("127.0.0.1", port, 1s);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Peak resident memory of a process since the last reset, in MiB; -1 when unknown.
double peak_mib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

void reset_peak(pid_t pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

const std::string& block() {
    static const std::string b = [] {
        std::string s(MiB, '\0');
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<char>(i * 131 % 251);
        return s;
    }();
    return b;
}

void send_bytes(platform::Socket& conn, size_t bytes) {
    for (size_t sent = 0; sent < bytes; sent += MiB)
        conn.send_all(std::string_view(block()).substr(0, std::min(MiB, bytes - sent)));
}

// One RAW job: the bytes, the end of the stream, and the server's close.
void send_raw(uint16_t port, size_t bytes) {
    auto conn = platform::connect_tcp("127.0.0.1", port, 10s);
    send_bytes(conn, bytes);
    conn.shutdown_send();
    conn.set_recv_timeout(600s);
    char b;
    while (conn.recv(&b, 1) > 0) {
    }
}

void expect_ack(platform::Socket& conn) {
    char b = 1;
    if (conn.recv(&b, 1) != 1 || b != 0) throw std::runtime_error("LPD: refused");
}

// One LPD job as lpr sends it: the queue, a control file, one data file.
void send_lpd(uint16_t port, const std::string& queue, size_t bytes) {
    auto conn = platform::connect_tcp("127.0.0.1", port, 10s);
    conn.set_recv_timeout(600s);
    conn.send_all(fmt::format("\2{}\n", queue));
    expect_ack(conn);
    const std::string control = "Hbench\nProot\nJbench\nldfA001bench\nNbench\n";
    conn.send_all(fmt::format("\2{} cfA001bench\n", control.size()));
    expect_ack(conn);
    conn.send_all(control + std::string(1, '\0'));
    expect_ack(conn);
    conn.send_all(fmt::format("\3{} dfA001bench\n", bytes));
    expect_ack(conn);
    send_bytes(conn, bytes);
    conn.send_all(std::string(1, '\0'));
    expect_ack(conn);
}

// A server under test: started once, emptied before every run, asked when a run's jobs are in.
struct Server {
    std::string name;
    pid_t pid = -1;           // the process whose memory counts
    bool works_alone = true;  // all its work runs in `pid`, which its processor time then tells
    uint16_t raw = 0, lpd = 0;
    std::string queue;
    std::function<void()> clear;                          // before a run
    std::function<bool(size_t jobs, size_t bytes)> done;  // the run's jobs are all out
    std::function<uintmax_t()> output;                    // bytes in the output now
    std::function<void()> stop;
};

Server ours_started(const fs::path& work, bool own_ports) {
    const fs::path data = work / "kl-data", spool = work / "kl-spool";
    fs::create_directories(data);
    write(spool / "printers.json", R"([{"name": "Bench", "port": "USB001", "driver": "Generic"}])");
    auto port = [&](uint16_t fixed) {
        if (!own_ports) return fixed;
        platform::Listener l(0, 1);
        return l.port();
    };
    Server s;
    s.name = "kestrelink";
    s.raw = port(9200);
    s.lpd = port(5150);
    s.queue = "Bench";
    write(data / "config.json", fmt::format(R"({{"panel_port": {}, "lpd_port": {}, "first_raw_port": {}, )"
                                            R"("update_feed": "http://127.0.0.1:1/", "discovery": false}})",
                                            port(8200), s.lpd, s.raw));
    const char* binary = std::getenv("KL_BENCH_KESTRELINK");
    s.pid = spawn({binary ? binary : KL_BINARY, "--service"},
                  {{"KESTRELINK_DIR", data.string()},
                   {"KESTRELINK_SPOOL", spool.string()},
                   {"KESTRELINK_DISCOVERY_PORT", std::to_string(port(9299))}},
                  work / "kl.out");
    if (!wait_for([&] { return accepts(s.raw) && accepts(s.lpd); }, 20s))
        throw std::runtime_error("kestrelink did not open its ports; see " + (work / "kl.out").string());
    s.clear = [spool] { fs::remove_all(spool / "documents"); };
    s.done = [spool](size_t jobs, size_t) {
        size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(spool / "documents", ec))
            n += e.path().extension() == ".json";
        return n >= jobs;
    };
    s.output = [spool] {
        uintmax_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(spool / "documents", ec))
            if (e.path().extension() == ".prn") n += e.file_size();
        return n;
    };
    const pid_t pid = s.pid;
    s.stop = [pid] { end_tree(pid); };
    return s;
}

std::optional<Server> p910nd(const fs::path& work, std::string& why) {
    if (!on_path("p910nd")) {
        why = "p910nd is not installed (apt-get install p910nd)";
        return std::nullopt;
    }
    const fs::path out = work / "p910nd.out";
    write(out, "");
    // Without -d it becomes a daemon, which leaves its id in /run.
    std::system(fmt::format("LD_PRELOAD='{}' KL_BENCH_APPEND='{}' p910nd -f '{}' -i 127.0.0.1 0", KL_APPEND_OUTPUT,
                            out.string(), out.string())
                    .c_str());
    Server s;
    s.name = "p910nd";
    s.raw = 9100;
    if (!wait_for([&] { return accepts(s.raw); }, 10s)) {
        why = "p910nd did not open port 9100";
        return std::nullopt;
    }
    std::ifstream pidfile("/run/p9100d.pid");
    pidfile >> s.pid;
    s.clear = [out] { fs::resize_file(out, 0); };
    // It writes while it reads and closes the connection once all is written.
    s.done = [](size_t, size_t) { return true; };
    s.output = [out] { return fs::file_size(out); };
    const pid_t pid = s.pid;
    s.stop = [pid] {
        // Not a child of ours: gone once a signal can no longer reach it.
        if (pid <= 0 || ::kill(pid, SIGTERM) != 0) return;
        wait_for([pid] { return ::kill(pid, 0) != 0; }, 5s);
    };
    return s;
}

std::optional<Server> lprng(const fs::path& work, std::string& why) {
    if (!on_path("lpd") || !fs::exists("/etc/lprng/lpd.conf")) {
        why = "LPRng is not installed (apt-get install lprng)";
        return std::nullopt;
    }
    const fs::path dir = work / "lprng", out = dir / "out";
    fs::create_directories(dir / "spool");
    write(out, "");
    write(dir / "lpd.log", "");  // it logs only into a file that is there already
    write(dir / "lpd.conf", fmt::format("lockfile={0}/lpd.lock\nunix_socket_path=off\nprintcap_path={0}/printcap\n"
                                        "lpd_listen_port=515\nuser=0\ngroup=0\n",
                                        dir.string()));
    write(dir / "printcap",
          fmt::format("bench:\n  :sd={0}/spool\n  :lp={0}/out\n  :lf={0}/log\n  :mx=0\n  :sh\n  :sf\n", dir.string()));
    // Its configuration lives at a fixed place: ours is put over it in this mount namespace.
    if (std::system(("mount --bind '" + (dir / "lpd.conf").string() + "' /etc/lprng/lpd.conf").c_str()) != 0) {
        why = "LPRng's configuration could not be replaced";
        return std::nullopt;
    }
    Server s;
    s.name = "LPRng";
    s.works_alone = false;
    s.lpd = 515;
    s.queue = "bench";
    s.pid = spawn({"lpd", "-F", "-L", (dir / "lpd.log").string()}, {}, dir / "lpd.out");
    if (!wait_for([&] { return accepts(s.lpd); }, 10s)) {
        end_tree(s.pid);
        why = "LPRng's lpd did not open port 515";
        return std::nullopt;
    }
    s.clear = [out] { fs::resize_file(out, 0); };
    s.done = [out](size_t, size_t bytes) { return fs::file_size(out) >= bytes; };
    s.output = [out] { return fs::file_size(out); };
    const pid_t pid = s.pid;
    s.stop = [pid] { end_tree(pid); };
    return s;
}

// The type of the file system that holds `dir` ("ext4", "tmpfs"), as stat names it.
std::string file_system_of(const fs::path& dir) {
    std::string type;
    if (std::FILE* p = ::popen(("stat -f -c %T '" + dir.string() + "'").c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, p)) type = line;
        ::pclose(p);
    }
    while (!type.empty() && (type.back() == '\n' || type.back() == ' '))
        type.pop_back();
    return type.empty() ? "?" : type;
}

// Copies the logs under `from` (every *.out and *.log) to `to`, keeping their places; returns `to`.
fs::path copy_logs(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(from, ec)) {
        const auto ext = e.path().extension();
        if (!e.is_regular_file() || (ext != ".out" && ext != ".log")) continue;
        const fs::path target = to / fs::relative(e.path(), from);
        fs::create_directories(target.parent_path(), ec);
        fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing, ec);
    }
    return to;
}

struct Case {
    std::string name;
    size_t jobs, job_bytes;
    bool at_once, lpd;
};

// Processor time of a process and of the children it has reaped, in seconds; -1 when unknown.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which may hold spaces itself: state is field 3.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (f.size() < 15) return -1;
    // utime, stime, cutime, cstime are fields 14 to 17.
    const double ticks = std::stod(f[11]) + std::stod(f[12]) + std::stod(f[13]) + std::stod(f[14]);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Bytes in use on the file system that holds `dir`.
double used_bytes(const fs::path& dir) {
    struct statvfs st {};
    if (::statvfs(dir.c_str(), &st) != 0) return 0;
    return static_cast<double>(st.f_blocks - st.f_bfree) * static_cast<double>(st.f_frsize);
}

// The most the work folder's file system holds beyond what it held at the start, sampled until
// the object goes: what a server needs on the disk (or in memory) for a run at its peak.
class FilesPeak {
public:
    explicit FilesPeak(fs::path dir) : dir_(std::move(dir)), start_(used_bytes(dir_)), t_([this] { sample(); }) {}
    ~FilesPeak() {
        stop_ = true;
        t_.join();
    }
    double mib() const { return (peak_ - start_) / static_cast<double>(MiB); }

private:
    void sample() {
        while (!stop_) {
            peak_ = std::max(peak_.load(), used_bytes(dir_));
            std::this_thread::sleep_for(1ms);
        }
    }
    fs::path dir_;
    double start_;
    std::atomic<double> peak_{0};
    std::atomic<bool> stop_{false};
    std::thread t_;
};

struct Run {
    double seconds = 0, peak = -1, cpu = -1, files = -1;
};

Run run(Server& s, const Case& c, const fs::path& work) {
    s.clear();
    if (s.pid > 0) reset_peak(s.pid);
    const double cpu0 = s.pid > 0 && s.works_alone ? cpu_seconds(s.pid) : -1;
    std::optional<FilesPeak> files(std::in_place, work);
    const auto t0 = Steady::now();
    auto one = [&] {
        try {
            c.lpd ? send_lpd(s.lpd, s.queue, c.job_bytes) : send_raw(s.raw, c.job_bytes);
        } catch (const std::exception& e) {
            std::printf("%s: %s: %s\n", s.name.c_str(), c.name.c_str(), e.what());
            throw;
        }
    };
    if (c.at_once) {
        std::vector<std::thread> senders;
        for (size_t i = 0; i < c.jobs; ++i)
            senders.emplace_back(one);
        for (auto& t : senders)
            t.join();
    } else {
        for (size_t i = 0; i < c.jobs; ++i)
            one();
    }
    if (!wait_for([&] { return s.done(c.jobs, c.jobs * c.job_bytes); }, 600s))
        throw std::runtime_error(s.name + ": the jobs of " + c.name + " did not arrive");
    Run r;
    r.seconds = std::chrono::duration<double>(Steady::now() - t0).count();
    if (s.pid > 0) r.peak = peak_mib(s.pid);
    if (cpu0 >= 0) r.cpu = cpu_seconds(s.pid) - cpu0;
    r.files = files->mib();
    files.reset();
    // The same measure for every server: all the bytes, and no more, are in its output.
    if (const uintmax_t held = s.output(); held != c.jobs * c.job_bytes)
        throw std::runtime_error(
            fmt::format("{}: after {} the output holds {} bytes, not {}", s.name, c.name, held, c.jobs * c.job_bytes));
    s.clear();
    return r;
}

struct Figures {
    double min, median, max;
};

Figures figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

void report(const Case& c, const std::string& name, const std::vector<Run>& runs) {
    std::vector<double> rates, peaks, cpu, files;
    for (const Run& r : runs) {
        const double gb = static_cast<double>(c.jobs * c.job_bytes) / 1e9;
        rates.push_back(gb * 1e3 / r.seconds);
        peaks.push_back(r.peak);
        cpu.push_back(r.cpu / gb);
        files.push_back(r.files);
    }
    const Figures f = figures(rates);
    std::printf("  %-11s %8.0f %8.0f %8.0f MB/s", name.c_str(), f.min, f.median, f.max);
    if (cpu.front() >= 0) std::printf("   cpu %.2f s/GB", figures(cpu).median);
    std::printf("   files %.0f MiB", figures(files).median);
    if (c.at_once && peaks.front() >= 0) std::printf("   peak %.0f MiB", figures(peaks).median);
    std::printf("\n");
}

double median_rate(const Case& c, const std::vector<Run>& runs) {
    std::vector<double> rates;
    for (const Run& r : runs)
        rates.push_back(static_cast<double>(c.jobs * c.job_bytes) / r.seconds);
    return figures(rates).median;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool root = ::geteuid() == 0;
    if (root && !bench::inside()) {
        // Again, in namespaces of its own: the peers' fixed ports and lock files are then ours.
        return bench::run_again_inside({"-mn", "--propagation", "private"}, argc, argv);
    }
    const bool isolated = bench::inside();
    if (isolated &&
        std::system("ip link set lo up && mount -t tmpfs kl-bench /run && mkdir -p /run/lock/p910nd") != 0) {
        std::printf("the namespace could not be set up\n");
        return 1;
    }
    const int pairs = std::max(1, argc > 1 ? std::atoi(argv[1]) : 3);
    const bool in_memory = argc > 2 ? std::string(argv[2]) == "tmpfs" : isolated;
    const fs::path base = argc > 2 && !in_memory ? fs::path(argv[2]) : fs::temp_directory_path();
    const fs::path work = base / ("kl-raw-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    if (in_memory &&
        (!isolated || std::system(("mount -t tmpfs -o size=6g kl-bench '" + work.string() + "'").c_str()))) {
        std::printf("a memory file system needs root\n");
        return 1;
    }
    std::printf("work folder %s on %s\n", work.c_str(), file_system_of(work).c_str());

    std::vector<Server> started;
    int status = 0;
    try {
        Server ours = ours_started(work, !isolated);
        started.push_back(ours);
        std::string why_raw = "p910nd needs a network namespace of its own: run as root",
                    why_lpd = "LPRng needs a network and mount namespace of its own: run as root";
        std::optional<Server> raw_peer = isolated ? p910nd(work, why_raw) : std::nullopt;
        std::optional<Server> lpd_peer = isolated ? lprng(work, why_lpd) : std::nullopt;
        if (raw_peer) started.push_back(*raw_peer);
        if (lpd_peer) started.push_back(*lpd_peer);
        if (!raw_peer) std::printf("no RAW peer: %s\n", why_raw.c_str());
        if (!lpd_peer) std::printf("no LPD peer: %s\n", why_lpd.c_str());

        const Case cases[] = {
            {"16 MiB stream (32 x 16 MiB, one after the other)", 32, 16 * MiB, false, false},
            {"1 GiB job", 1, 1024 * MiB, false, false},
            {"8 x 256 MiB at once", 8, 256 * MiB, true, false},
            {"LPD 256 MiB", 1, 256 * MiB, false, true},
        };
        std::printf("%d pairs, each case alternating kestrelink and its peer; min / median / max\n", pairs);
        for (const Case& c : cases) {
            if (argc > 3 && c.name.find(argv[3]) == std::string::npos) continue;
            std::optional<Server>& peer = c.lpd ? lpd_peer : raw_peer;
            std::vector<Run> mine, theirs;
            for (int i = 0; i < pairs; ++i) {
                mine.push_back(run(ours, c, work));
                if (peer) theirs.push_back(run(*peer, c, work));
            }
            std::printf("%s\n", c.name.c_str());
            report(c, ours.name, mine);
            if (peer) {
                report(c, peer->name, theirs);
                std::printf("  ratio of medians: %.2fx %s\n", median_rate(c, mine) / median_rate(c, theirs),
                            peer->name.c_str());
            }
        }
    } catch (const std::exception& e) {
        std::printf("benchmark failed: %s\n", e.what());
        status = 1;
    }
    for (auto& s : started)
        s.stop();
    fs::path logs = work;
    if (in_memory) {
        // The memory file system goes with this process: the logs are copied out of it first.
        if (status != 0) logs = copy_logs(work, base / (work.filename().string() + "-logs"));
        // Lazily: a helper of a peer that is still on its way out keeps it busy for a moment.
        std::system(("umount -l '" + work.string() + "'").c_str());
    }
    // After a failure the servers' logs stay for a look.
    std::error_code ec;
    if (status == 0)
        fs::remove_all(work, ec);
    else
        std::printf("the servers' logs are in %s\n", logs.c_str());
    return status;
}
