#pragma once
// A print service with real listeners on loopback: the service object over printers of the
// test's own (support/test_printers.h), with a fast clock so that 300 s and 15 s pass in moments.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/printer_settings.h"
#include "platform/sockets.h"
#include "service/kestrelink_world.h"
#include "support/free_port.h"
#include "support/spool_writer.h"
#include "support/test_printers.h"
#include "support/wait_until.h"
#include "util/clock.h"
#include "util/json.h"

namespace kestrelink::test {

// Names of this process's threads, as the system shows them.
inline std::multiset<std::string> thread_names() {
    std::multiset<std::string> names;
    for (auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        names.insert(name);
    }
    return names;
}

struct PrintServerWorld {
    // `factor`: real length of a nominal second, in seconds.
    explicit PrintServerWorld(double factor = 0.001) : clock(factor) {
        set_clock(&clock);
        windows({});
        w.cfg->data["lpd_enabled"] = false;
    }
    ~PrintServerWorld() {
        w.k.reset();  // its threads still use the clock
        set_clock(nullptr);
    }

    // The printers Windows lists (read afresh at every enumeration). `extra` per printer, e.g.
    // a failing write.
    void windows(const std::vector<std::string>& names, const Json& extra = Json::object()) {
        Json list = Json::array();
        for (auto& n : names) {
            Json p = spool_printer(n, "USB001", "Generic / Text Only");
            if (extra.contains(n)) p.update(extra[n]);
            list.push_back(p);
        }
        spooler.list(list);
    }
    // A shared printer in the configuration.
    void share(const std::string& name, int port, long long split_ms = 0, bool enabled = true) {
        std::lock_guard hold(w.cfg->lock);
        w.cfg->data["printers"][name] =
            to_json(PrinterSettings{.enabled = enabled, .port = port, .queue = name, .split_idle_ms = split_ms});
    }
    Kestrelink& k() {
        if (!w.k) w.start();
        return *w.k;
    }
    // The port of the printer's registered listener; 0 when none.
    int listening(const std::string& name) {
        const auto open = k().listeners().raw;
        auto it = open.find(name);
        return it == open.end() ? 0 : it->second;
    }
    // What the service host does at start.
    void open() {
        k().refresh_printers();
        k().reconcile();
    }
    void start_watcher() {
        KestrelinkProbe(k()).threads().start("watcher", [this] { w.k->watcher(); });
    }

    // Printed documents, in the order the spooler numbered them (complete ones only); `id` from 1.
    size_t documents() const { return spooler.printed().size(); }
    PrintedJob job(size_t id) const { return spooler.printed().at(id - 1); }
    std::string document(size_t id) const { return read_file(job(id).file); }

    TestClock clock;
    TestPrinters spooler;
    ScopedEnv env;
    KestrelinkWorld w;
};

}  // namespace kestrelink::test
