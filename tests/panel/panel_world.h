#pragma once
// The panel served for real on a loopback port, over a service object whose Windows lists the
// test's printers (support/test_printers.h), and a raw HTTP client that can speak from any
// loopback address (127.0.0.2 is "another computer" to the panel, yet passes the allow-list).
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/window_marker.h"
#include "fakes/fake_adapters.h"
#include "fakes/fake_local_users.h"
#include "fakes/fake_processes.h"
#include "panel/http_server.h"
#include "panel/panel.h"
#include "platform/sockets.h"
#include "service/kestrelink_world.h"
#include "support/connect_from.h"
#include "support/free_port.h"
#include "support/http_raw_client.h"
#include "support/http_reply.h"
#include "support/spool_writer.h"
#include "support/test_printers.h"
#include "support/wait_until.h"
#include "util/json.h"
#include "util/text.h"

namespace kestrelink::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Sends `request` from `source` to `dest`:`port` and reads until the server closes.
inline std::string raw_exchange(uint16_t port, const std::string& request, const std::string& dest = "127.0.0.1",
                                const std::string& source = "") {
    platform::Socket s = connect_from(source, dest, port);
    s.send_all(request);
    return read_to_end(s, std::chrono::seconds(20));
}

struct PanelWorld {
    PanelWorld() {
        std::lock_guard hold(w.cfg->lock);
        Json& d = w.cfg->data;
        d["lpd_enabled"] = false;
        d["lpd_port"] = free_port();
        d["auto_share_new"] = false;
        d["update_feed"] = "https://feed.example.test/kl";
        // No printer Windows lists gets a port here: each test shares its own.
        d["first_raw_port"] = free_port();
    }
    ~PanelWorld() {
        stop();
        w.k.reset();
    }

    // The printers Windows lists; each item {"name", "port", "driver", "status", "jobs"}.
    void windows(const Json& printers) { spooler.list(printers); }
    // The ports Windows lists (the spool folder's ports.json: Linux alone).
    void ports(const Json& list) { write_file(spooler.folder() / "ports.json", json_dump(list)); }

    // A printer's settings entry in the configuration.
    void settings(const std::string& name, Json entry) {
        std::lock_guard hold(w.cfg->lock);
        w.cfg->data["printers"][name] = std::move(entry);
    }

    Kestrelink& start(const std::string& update_key = PUBLIC_KEY) {
        Kestrelink& k = w.start(update_key);
        k.refresh_printers();
        k.reconcile();
        server = std::make_unique<DualStackServer>(0, Panel::handler(&k));
        loop = std::thread([this] { server->serve_forever(std::chrono::milliseconds(50)); });
        return k;
    }
    Kestrelink& k() { return *w.k; }

    void stop() {
        if (!server) return;
        server->shutdown();
        server->server_close();
        loop.join();
        server.reset();
    }

    uint16_t port() const { return server->port(); }
    std::string host() const { return "127.0.0.1:" + std::to_string(port()); }

    std::string raw(const std::string& request, const std::string& source = "", const std::string& dest = "127.0.0.1") {
        return raw_exchange(port(), request, dest, source);
    }

    // A request with Host and Content-Length (when there is a body) and the `extra` headers.
    HttpReply request(const std::string& method, const std::string& target, const std::string& body = "",
                      const Headers& extra = {}, const std::string& source = "") {
        std::string text = method + " " + target + " HTTP/1.0\r\n";
        bool has_host = false;
        for (const auto& [n, v] : extra) {
            text += n + ": " + v + "\r\n";
            has_host = has_host || lower(n) == "host";
        }
        if (!has_host) text += "Host: " + host() + "\r\n";
        if (method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return parse_reply(raw(text + "\r\n" + body, source));
    }
    HttpReply get(const std::string& target, const Headers& extra = {}, const std::string& source = "") {
        return request("GET", target, "", extra, source);
    }
    HttpReply post(const std::string& target, const std::string& body, const Headers& extra = {},
                   const std::string& source = "") {
        return request("POST", target, body, extra, source);
    }
    // A POST as the window on this computer sends it.
    HttpReply api(const std::string& path, const std::string& body = "") {
        return post(path, body, {{std::string(WINDOW_HEADER), std::string(WINDOW_MARKER)}});
    }
    HttpReply api(const std::string& path, const Json& body) { return api(path, json_dump(body)); }

    KestrelinkWorld w;
    TestPrinters spooler;
    FakeProcesses procs;
    FakeAdapters adapters;
    FakeLocalUsers users;  // an administrator behind every connection unless a test says otherwise
    std::unique_ptr<DualStackServer> server;
    std::thread loop;
};

}  // namespace kestrelink::test
