// Requests per second of GET /api/printers, the request every scanning computer sends, with one
// client and with 50 clients at once. The service runs on a data folder and a spool folder of
// its own under the system's temporary folder, with two shared printers.
//
//   bench_panel [seconds per run, default 3]
#include <fmt/format.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/config.h"
#include "common/constants.h"
#include "panel/http_server.h"
#include "panel/panel.h"
#include "platform/sockets.h"
#include "service/kestrelink.h"
#include "util/json.h"

namespace {

using namespace kestrelink;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

int free_port() {
    platform::Listener l(0, 1);
    return l.port();
}

// One whole request; true when the reply was 200.
bool fetch(uint16_t port) {
    platform::Socket s = platform::connect_tcp("127.0.0.1", port, 5s);
    s.set_recv_timeout(10s);
    s.send_all("GET /api/printers HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    std::string got;
    char buf[16384];
    while (size_t n = s.recv(buf, sizeof buf))
        got.append(buf, n);
    return got.starts_with("HTTP/1.0 200 ");
}

void run(uint16_t port, int clients, std::chrono::seconds length) {
    std::atomic<long> ok{0}, failed{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            while (!stop) {
                try {
                    (fetch(port) ? ok : failed)++;
                } catch (const std::exception&) {
                    failed++;
                }
            }
        });
    }
    std::this_thread::sleep_for(length);
    stop = true;
    for (auto& t : threads)
        t.join();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fmt::print("GET /api/printers, {:2} client(s): {:8.0f} requests/s ({} answered, {} failed, {:.1f} s)\n", clients,
               ok / secs, ok.load(), failed.load(), secs);
}

}  // namespace

int main(int argc, char** argv) {
    std::chrono::seconds length(argc > 1 ? std::stoi(argv[1]) : 3);
    char tmpl[] = "/tmp/kl-bench-panel-XXXXXX";
    fs::path root = ::mkdtemp(tmpl);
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
        cfg.data["printers"]["Office Laser"] = {
            {"enabled", true}, {"port", free_port()}, {"queue", "office"}, {"split_idle_ms", 0}};
        cfg.data["printers"]["Склад"] = {
            {"enabled", true}, {"port", free_port()}, {"queue", "sklad"}, {"split_idle_ms", 0}};
        auto k = std::make_unique<Kestrelink>(cfg);
        k->refresh_printers();
        k->reconcile();
        {
            DualStackServer server(0, Panel::handler(k.get()));
            std::thread loop([&] { server.serve_forever(1s); });
            run(server.port(), 1, length);
            run(server.port(), 50, length);
            server.shutdown();
            loop.join();
        }
        k.reset();
    }
    fs::remove_all(root);
    return 0;
}
