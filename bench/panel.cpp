// Requests per second and latency of the panel against nginx as a reference: GET /api/printers
// (what every scanning computer asks) and GET / (the page), each with 1 client and with 50
// clients at once, one request per connection as HTTP/1.0 has it. The service runs in this
// process on a data folder and a spool folder of its own with two shared printers; nginx (when
// installed) serves static copies of the same two replies from a folder of its own, all its
// workers, no access log. Runs of ours and nginx alternate, pair after pair, so a machine that
// grows busier meanwhile slows both alike; the figures are min / median / max over the runs.
//
//   bench_panel [seconds per run, default 3] [pairs, default 3]
#include <fcntl.h>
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
#include <string>
#include <thread>
#include <vector>

#include "common/config.h"
#include "common/constants.h"
#include "panel/http_server.h"
#include "panel/panel.h"
#include "platform/descriptors.h"
#include "platform/sockets.h"
#include "service/kestrelink.h"
#include "util/json.h"

namespace {

using namespace kestrelink;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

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

std::string body_of(const std::string& reply) {
    const size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

struct Run {
    double per_second = 0;
    double p99_ms = 0;
    long failed = 0;
};

Run run(uint16_t port, const std::string& path, int clients, std::chrono::seconds length) {
    std::atomic<bool> stop{false};
    std::atomic<long> failed{0};
    std::vector<std::vector<double>> latencies(clients);  // ms, one list per client
    std::vector<std::thread> threads;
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
    Run r;
    r.per_second = static_cast<double>(all.size()) / secs;
    r.p99_ms = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
    r.failed = failed;
    return r;
}

// nginx on a free loopback port, serving `www`, started as a child and stopped when this goes.
class Nginx {
public:
    static std::optional<std::string> find() {
        for (const char* p : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
            if (::access(p, X_OK) == 0) return p;
        return std::nullopt;
    }

    Nginx(const std::string& binary, const fs::path& root, const fs::path& www) : port_(free_port()) {
        const std::string r = root.string();
        const std::string conf = fmt::format(R"(worker_processes auto;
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
                                             r, port_, ::geteuid() == 0 ? "user root;" : "", www.string());
        write(root / "nginx.conf", conf);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(binary.c_str(), binary.c_str(), "-p", (r + "/").c_str(), "-c", (r + "/nginx.conf").c_str(), "-e",
                    (r + "/nginx-error.log").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100; ++i) {
            try {
                if (fetch(port_, "/api/printers").find(" 200 ") != std::string::npos) return;
            } catch (const std::exception&) {
            }
            std::this_thread::sleep_for(50ms);
        }
        throw std::runtime_error("nginx did not start; see " + r + "/nginx-error.log");
    }
    ~Nginx() {
        ::kill(pid_, SIGQUIT);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
    uint16_t port() const { return static_cast<uint16_t>(port_); }

private:
    int port_;
    pid_t pid_ = -1;
};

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
        double lo = 1e18, hi = 0, p99_max = 0;
        long failed = 0;
        for (const auto& r : runs) {
            lo = std::min(lo, r.per_second);
            hi = std::max(hi, r.per_second);
            p99_max = std::max(p99_max, r.p99_ms);
            failed += r.failed;
        }
        return fmt::format(
            "  {:6} {:8.0f} / {:8.0f} / {:8.0f} requests/s   p99 {:7.1f} ms (worst run {:7.1f} ms)   "
            "{} failed\n",
            who, lo, median(&Run::per_second), hi, median(&Run::p99_ms), p99_max, failed);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds length(argc > 1 ? std::stoi(argv[1]) : 3);
    const int pairs = argc > 2 ? std::stoi(argv[2]) : 3;
    platform::raise_descriptor_limit();
    ::signal(SIGPIPE, SIG_IGN);

    char tmpl[] = "/tmp/kl-bench-panel-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    ::chmod(root.c_str(), 0755);  // nginx's workers read the static copies
    ::setenv("KESTRELINK_DIR", (root / "data").c_str(), 1);
    ::setenv("KESTRELINK_SPOOL", (root / "spool").c_str(), 1);
    write(root / "spool" / "printers.json",
          json_dump(Json::array({
              {{"name", "Office Laser"}, {"port", "USB001"}, {"driver", "HP Universal"}},
              {{"name", "Склад"}, {"port", "USB002"}, {"driver", "Brother"}},
          })));
    {
        Config cfg(CONFIG_PATH());
        cfg.data["lpd_enabled"] = false;
        cfg.data["update_feed"] = "http://127.0.0.1:1/";
        cfg.data["printers"]["Office Laser"] = {
            {"enabled", true}, {"port", free_port()}, {"queue", "office"}, {"split_idle_ms", 0}};
        cfg.data["printers"]["Склад"] = {
            {"enabled", true}, {"port", free_port()}, {"queue", "sklad"}, {"split_idle_ms", 0}};
        auto k = std::make_unique<Kestrelink>(cfg);
        k->refresh_printers();
        k->reconcile();
        {
            // As the service runs it: the service's bound on connections, the pool's default size.
            DualStackServer server(0, Panel::handler(k.get()), &k->connection_limits());
            std::thread loop([&] { server.serve_forever(1s); });
            const std::vector<std::string> paths = {"/api/printers", "/"};

            const fs::path www = root / "www";
            for (const auto& path : paths)
                write(www / (path == "/" ? "index.html" : path.substr(1)), body_of(fetch(server.port(), path)));
            std::unique_ptr<Nginx> nginx;
            if (auto binary = Nginx::find()) {
                nginx = std::make_unique<Nginx>(*binary, root, www);
            } else {
                fmt::print("nginx is not installed (apt-get install -y nginx-light): only our figures follow.\n");
            }

            fmt::print("{} s per run, {} pair(s); min / median / max over the runs, p99 the median of the runs'\n\n",
                       length.count(), pairs);
            for (const auto& path : paths) {
                for (int clients : {1, 50}) {
                    Figures ours, theirs;
                    for (int p = 0; p < pairs; ++p) {
                        // Who goes first changes from pair to pair.
                        if (p % 2 == 0 || !nginx) ours.runs.push_back(run(server.port(), path, clients, length));
                        if (nginx) theirs.runs.push_back(run(nginx->port(), path, clients, length));
                        if (p % 2 == 1 && nginx) ours.runs.push_back(run(server.port(), path, clients, length));
                    }
                    fmt::print("GET {}, {} client(s)\n", path, clients);
                    fmt::print("{}", ours.line("ours"));
                    if (nginx) {
                        fmt::print("{}", theirs.line("nginx"));
                        fmt::print("  ours/nginx {:.2f} (medians)\n",
                                   ours.median(&Run::per_second) / theirs.median(&Run::per_second));
                    }
                    fmt::print("\n");
                }
            }
            nginx.reset();
            server.shutdown();
            loop.join();
        }
        k.reset();
    }
    fs::remove_all(root);
    return 0;
}
