#pragma once
// The smallest world the real executable runs its service in: a data folder with ports of its
// own in config.json, a spool folder with one ordinary printer (shared as new printers are)
// and one virtual one, and the environment that points the binary at them.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/window_marker.h"
#include "platform/sockets.h"
#include "platform/udp.h"
#include "support/free_port.h"
#include "support/http_raw_client.h"
#include "support/http_reply.h"
#include "support/kestrelink_process.h"
#include "support/spool_writer.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/json.h"

namespace kestrelink::test {

struct ServiceWorld {
    TempDir root;
    std::filesystem::path data = root / "data";
    std::filesystem::path spool = root / "spool";
    int panel = free_port();
    int raw = free_port();
    int lpd = free_port();
    int udp = free_udp_port();

    ServiceWorld() {
        Json kitchen = spool_printer("Кухня", "USB001", "HP Universal");
        kitchen["status"] = 0;
        write_spool_printers(
            spool,
            Json::array({kitchen, spool_printer("Microsoft Print to PDF", "PORTPROMPT:", "Microsoft Print To PDF")}));
        write_file(data / "config.json",
                   json_dump(Json{{"panel_port", panel}, {"lpd_port", lpd}, {"first_raw_port", raw}}, {2, true}));
    }

    std::map<std::string, std::string> env() const {
        return {{"KESTRELINK_DIR", data.string()},
                {"KESTRELINK_SPOOL", spool.string()},
                {"KESTRELINK_DISCOVERY_PORT", std::to_string(udp)},
                {"LOCALAPPDATA", (root / "local").string()}};
    }

    // Puts `folders` (share name -> folder settings) into config.json, before the service starts.
    void share_folders(const Json& folders) const {
        Json cfg = json_parse(read_file(data / "config.json"));
        cfg["folders"] = folders;
        write_file(data / "config.json", json_dump(cfg, {2, true}));
    }

    std::string log() const {
        try {
            return read_file(data / "kestrelink.log");
        } catch (...) {
            return {};
        }
    }
};

inline std::string http_get(int port, const std::string& path, const std::string& host = "127.0.0.1",
                            std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return exchange_raw("127.0.0.1", static_cast<uint16_t>(port),
                        "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n", limit);
}

// How peers are offered the printer `system_name` (GET /api/printers): its name, port and whether
// its driver is handed out; null while it is not offered. `limit`: for the answer (a program under
// Wine may take long over its first).
inline Json printer_offered(int panel, const std::string& system_name,
                            std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const HttpReply r = parse_reply(http_get(panel, "/api/printers", "127.0.0.1", limit));
    if (r.status != 200) return nullptr;
    const Json printers = r.json().at("printers");
    for (const Json& p : printers)
        if (p["system_name"] == system_name)
            return {{"name", p["name"]}, {"port", p["port"]}, {"driver_shared", p["driver_shared"]}};
    return nullptr;
}

// POST `path` (one of the window's /api/ paths) with `body` as the window sends it: with its
// marker and a loopback Host.
inline std::string post_api(int port, const std::string& path, const std::string& body,
                            std::chrono::milliseconds limit) {
    return exchange_raw("127.0.0.1", static_cast<uint16_t>(port),
                        "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + std::string(WINDOW_HEADER) + ": " +
                            std::string(WINDOW_MARKER) + "\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n" + body,
                        limit);
}

inline std::string post_settings(int port, const std::string& body, std::chrono::milliseconds limit) {
    return post_api(port, "/api/settings", body, limit);
}

// The files in the data folder `data` whose name starts with "config.json.": copies and temporaries.
inline std::vector<std::string> config_companions(const std::filesystem::path& data) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(data))
        if (e.path().filename().string().starts_with("config.json.")) out.push_back(e.path().filename().string());
    return out;
}

// A config.json cut short: 250 KB that are no JSON, whose start names a password and printers.
inline std::string config_cut_short() {
    std::string bytes = "{\"admin_password\": \"секрет\", \"printers\": {";
    for (int i = 0; bytes.size() < 250'000; ++i)
        bytes +=
            "\"Принтер " + std::to_string(i) + "\": {\"enabled\": true, \"port\": " + std::to_string(9100 + i) + "}, ";
    return bytes;
}

// How often `what` stands in `text` (a log line, say).
inline size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

inline bool port_accepts(int port) {
    try {
        platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(port), std::chrono::seconds(1));
        return true;
    } catch (...) {
        return false;
    }
}

// The answer to a discovery probe from loopback; none when none came within about 5 s. The
// probe is sent again every half second: a service that has just started may open its
// discovery port a little after the ports a test waits for.
inline std::optional<Json> discovery_answer(int udp_port) {
    platform::UdpSocket probe;
    probe.bind_any(0);
    probe.set_recv_timeout(std::chrono::milliseconds(500));
    for (int i = 0; i < 10; ++i) {
        probe.send_to("KESTRELINK-DISCOVER 1", "127.0.0.1", static_cast<uint16_t>(udp_port));
        try {
            if (const auto reply = probe.receive(4096)) return json_parse(reply->data);
        } catch (const OsError&) {
            // Refused: nothing listened yet when the probe came.
        }
    }
    return std::nullopt;
}

}  // namespace kestrelink::test
