// Requests per second and latency of the panel against nginx as a reference: GET /api/printers
// (what every scanning computer asks) and GET / (the page) with 1, 10, 50 and 200 clients at
// once, one request per connection as HTTP/1.0 has it. The real kestrelink binary runs as the
// service on a data folder and a spool folder of its own with two shared printers; nginx (when
// installed) serves static copies of the same two replies from a folder of its own, all its
// workers, no access log, on a loopback port of its own with a configuration of its own, and is
// stopped at the end. Runs of ours and nginx alternate, pair after pair, so a machine that grows
// busier meanwhile slows both alike. Per case: requests per second min / median / max over the
// runs, the medians of the runs' p50 and p99, the failed requests of all runs (connection
// refused, reset or timed out: 5 s for the handshake, 10 s for the reply) and the connection
// attempts the system dropped for a full listen queue (each costs its client a second or more
// before the handshake is tried again). A run ends when its last request has ended, so the
// requests still waiting for a retry then count in its rate.
//
// Run as root, the benchmark moves into a network namespace of its own, so the dropped attempts
// it counts are its own; without root it counts those of the whole machine. Bound it to a few
// processors, as both servers and the clients then share them alike:
//
//   taskset -c 0-3 bench_panel [seconds per run, default 3] [pairs, default 3] [path, default both]
//
// KL_BENCH_KESTRELINK names another kestrelink binary to measure (an older build, say);
// KL_BENCH_PANEL_PORT the panel's port (default: a free one).
#include <fmt/format.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "platform/descriptors.h"
#include "platform/sockets.h"

namespace {

using namespace kestrelink;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::spawn;
using bench::write;

int free_port() {
    platform::Listener l(0, 1);
    return l.port();
}

// One whole request; the reply, or "" when it failed.
std::string fetch(uint16_t port, const std::string& path) {
    platform::Socket s = platform::connect_tcp("127.0.0.1", port, 5s);
    s.set_recv_timeout(10s);
    s.send_all("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    std::string got;
    char buf[65536];
    while (size_t n = s.recv(buf, sizeof buf))
        got.append(buf, n);
    return got;
}

bool answers(uint16_t port, const std::string& path) {
    try {
        return fetch(port, path).find(" 200 ") != std::string::npos;
    } catch (const std::exception&) {
        return false;
    }
}

std::string body_of(const std::string& reply) {
    const size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// The system's count of connection attempts dropped at a listener (TcpExt ListenDrops); -1
// when unknown.
long listen_drops() {
    std::ifstream in("/proc/net/netstat");
    std::string names, values;
    while (std::getline(in, names) && std::getline(in, values)) {
        if (names.rfind("TcpExt:", 0) != 0) continue;
        std::istringstream n(names), v(values);
        std::string name, value;
        while (n >> name && v >> value)
            if (name == "ListenDrops") return std::stol(value);
    }
    return -1;
}

// A child that is ended, with what it started, when this goes.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() { bench::end_tree(pid_); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

private:
    pid_t pid_;
};

void wait_until_answers(uint16_t port, const fs::path& log) {
    for (int i = 0; i < 400; ++i) {
        if (answers(port, "/api/printers")) return;
        std::this_thread::sleep_for(50ms);
    }
    throw std::runtime_error("no answer on port " + std::to_string(port) + "; see " + log.string());
}

// The service as it runs, with two shared printers and nothing else listening.
std::unique_ptr<Child> service(const fs::path& root, uint16_t panel) {
    const fs::path data = root / "data", spool = root / "spool";
    write(spool / "printers.json", R"([{"name": "Office Laser", "port": "USB001", "driver": "HP Universal"},)"
                                   R"( {"name": "Склад", "port": "USB002", "driver": "Brother"}])");
    write(data / "config.json",
          fmt::format(R"({{"panel_port": {}, "lpd_enabled": false, "discovery": false, )"
                      R"("update_feed": "http://127.0.0.1:1/", "printers": {{)"
                      R"("Office Laser": {{"enabled": true, "port": {}, "queue": "office", "split_idle_ms": 0}}, )"
                      R"("Склад": {{"enabled": true, "port": {}, "queue": "sklad", "split_idle_ms": 0}}}}}})",
                      panel, free_port(), free_port()));
    const char* binary = std::getenv("KL_BENCH_KESTRELINK");
    const fs::path log = root / "kestrelink.out";
    auto child = std::make_unique<Child>(spawn({binary ? binary : KL_BINARY, "--service"},
                                               {{"KESTRELINK_DIR", data.string()},
                                                {"KESTRELINK_SPOOL", spool.string()},
                                                {"KESTRELINK_DISCOVERY_PORT", std::to_string(free_port())}},
                                               log));
    wait_until_answers(panel, log);
    return child;
}

std::optional<std::string> nginx_binary() {
    for (const char* p : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
        if (::access(p, X_OK) == 0) return p;
    return std::nullopt;
}

// nginx on a free loopback port, serving `www`.
std::unique_ptr<Child> nginx(const std::string& binary, const fs::path& root, const fs::path& www, uint16_t port) {
    const std::string r = root.string();
    write(root / "nginx.conf", fmt::format(R"(worker_processes auto;
daemon off;
master_process on;
pid {0}/nginx.pid;
error_log {0}/nginx-error.log;
{2}
events {{ worker_connections 4096; }}
http {{
    access_log off;
    server_tokens off;
    client_body_temp_path {0}/body;
    proxy_temp_path {0}/proxy;
    fastcgi_temp_path {0}/fastcgi;
    uwsgi_temp_path {0}/uwsgi;
    scgi_temp_path {0}/scgi;
    types {{ text/html html; }}
    charset utf-8;
    charset_types text/html application/json;
    server {{
        listen 127.0.0.1:{1};
        root {3};
        add_header Cache-Control no-store;
        location = / {{ try_files /index.html =404; }}
        location = /api/printers {{ default_type application/json; }}
    }}
}}
)",
                                           r, port, ::geteuid() == 0 ? "user root;" : "", www.string()));
    auto child = std::make_unique<Child>(
        spawn({binary, "-p", r + "/", "-c", r + "/nginx.conf", "-e", r + "/nginx-error.log"}, {}, root / "nginx.out"));
    wait_until_answers(port, root / "nginx-error.log");
    return child;
}

struct Run {
    double per_second = 0;
    double p50_ms = 0;
    double p99_ms = 0;
    long failed = 0;
    long dropped = -1;
};

Run run(uint16_t port, const std::string& path, int clients, std::chrono::seconds length) {
    std::atomic<bool> stop{false};
    std::atomic<long> failed{0};
    std::vector<std::vector<double>> latencies(clients);  // ms, one list per client
    std::vector<std::thread> threads;
    const long drops_before = listen_drops();
    const auto start = Clock::now();
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            while (!stop) {
                const auto t0 = Clock::now();
                bool ok = false;
                try {
                    // nginx answers an HTTP/1.0 request with an HTTP/1.1 status line.
                    const std::string reply = fetch(port, path);
                    ok = reply.starts_with("HTTP/1.") && reply.compare(8, 5, " 200 ") == 0;
                } catch (const std::exception&) {
                }
                if (ok)
                    latencies[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                else
                    ++failed;
            }
        });
    }
    std::this_thread::sleep_for(length);
    stop = true;
    for (auto& t : threads)
        t.join();
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    auto at = [&](size_t percent) {
        return all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * percent / 100)];
    };
    Run r;
    r.per_second = static_cast<double>(all.size()) / secs;
    r.p50_ms = at(50);
    r.p99_ms = at(99);
    r.failed = failed;
    const long drops_after = listen_drops();
    if (drops_before >= 0 && drops_after >= 0) r.dropped = drops_after - drops_before;
    return r;
}

struct Figures {
    std::vector<Run> runs;

    double median(double Run::*field) const {
        std::vector<double> v;
        for (const auto& r : runs)
            v.push_back(r.*field);
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    std::string line(const std::string& who) const {
        double lo = 1e18, hi = 0;
        long failed = 0, dropped = 0;
        for (const auto& r : runs) {
            lo = std::min(lo, r.per_second);
            hi = std::max(hi, r.per_second);
            failed += r.failed;
            dropped = r.dropped < 0 || dropped < 0 ? -1 : dropped + r.dropped;
        }
        return fmt::format(
            "  {:6} {:8.0f} / {:8.0f} / {:8.0f} requests/s   p50 {:7.2f} ms   p99 {:7.1f} ms   {} failed   {} "
            "dropped\n",
            who, lo, median(&Run::per_second), hi, median(&Run::p50_ms), median(&Run::p99_ms), failed,
            dropped < 0 ? std::string("?") : std::to_string(dropped));
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (::geteuid() == 0 && !bench::inside()) {
        // Again, in a network namespace of its own: the dropped attempts it counts are then ours.
        return bench::run_again_inside({"-n"}, argc, argv);
    }
    if (bench::inside() && std::system("ip link set lo up") != 0) {
        fmt::print("the loopback interface of the namespace could not be brought up\n");
        return 1;
    }
    const std::chrono::seconds length(argc > 1 ? std::stoi(argv[1]) : 3);
    const int pairs = argc > 2 ? std::stoi(argv[2]) : 3;
    const std::vector<std::string> paths =
        argc > 3 ? std::vector<std::string>{argv[3]} : std::vector<std::string>{"/api/printers", "/"};
    platform::raise_descriptor_limit();
    ::signal(SIGPIPE, SIG_IGN);

    char tmpl[] = "/tmp/kl-bench-panel-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    ::chmod(root.c_str(), 0755);  // nginx's workers read the static copies
    int status = 0;
    try {
        const char* port_text = std::getenv("KL_BENCH_PANEL_PORT");
        const auto panel = static_cast<uint16_t>(port_text ? std::stoi(port_text) : free_port());
        auto ours = service(root, panel);
        const fs::path www = root / "www";
        for (const auto& path : paths)
            write(www / (path == "/" ? "index.html" : path.substr(1)), body_of(fetch(panel, path)));
        std::unique_ptr<Child> theirs;
        const auto theirs_port = static_cast<uint16_t>(free_port());
        if (auto binary = nginx_binary())
            theirs = nginx(*binary, root, www, theirs_port);
        else
            fmt::print("nginx is not installed (apt-get install -y nginx): only our figures follow.\n");

        fmt::print(
            "{} s per run, {} pair(s); requests/s min / median / max over the runs, p50 and p99 the "
            "medians of the runs', failed and dropped the sums\n\n",
            length.count(), pairs);
        for (const auto& path : paths) {
            for (int clients : {1, 10, 50, 200}) {
                Figures ours_runs, theirs_runs;
                for (int p = 0; p < pairs; ++p) {
                    // Who goes first changes from pair to pair.
                    if (p % 2 == 0 || !theirs) ours_runs.runs.push_back(run(panel, path, clients, length));
                    if (theirs) theirs_runs.runs.push_back(run(theirs_port, path, clients, length));
                    if (p % 2 == 1 && theirs) ours_runs.runs.push_back(run(panel, path, clients, length));
                }
                fmt::print("GET {}, {} client(s)\n", path, clients);
                fmt::print("{}", ours_runs.line("ours"));
                if (theirs) {
                    fmt::print("{}", theirs_runs.line("nginx"));
                    fmt::print("  ours/nginx {:.2f} (medians)\n",
                               ours_runs.median(&Run::per_second) / theirs_runs.median(&Run::per_second));
                }
                fmt::print("\n");
            }
        }
    } catch (const std::exception& e) {
        fmt::print("{}\n", e.what());
        status = 1;
    }
    fs::remove_all(root);
    return status;
}
