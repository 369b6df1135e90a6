#pragma once
// The real executable as the service, on a data folder and a spool folder of its own: one
// printer of Windows ("Кухня") that is shared by default, free ports for the panel, the first
// RAW port, LPD and discovery, and a few ways to talk to it.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "platform/sockets.h"
#include "support/http_raw_client.h"
#include "support/kestrelink_process.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace kestrelink {

struct ServiceWorld {
    test::TempDir root;
    std::filesystem::path data = root / "data";
    std::filesystem::path spool = root / "spool";
    int panel = test::free_tcp_port();
    int raw = test::free_tcp_port();
    int lpd = test::free_tcp_port();
    int udp = test::free_udp_port();

    ServiceWorld() {
        test::write_file(
            spool / "printers.json",
            R"([{"name": "Кухня", "port": "USB001", "driver": "HP Universal", "status": 0},)"
            R"( {"name": "Microsoft Print to PDF", "port": "PORTPROMPT:", "driver": "Microsoft Print To PDF"}])");
        test::write_file(data / "config.json",
                         json_dump(Json{{"panel_port", panel}, {"lpd_port", lpd}, {"first_raw_port", raw}}, {2, true}));
    }

    std::map<std::string, std::string> env() const {
        return {{"KESTRELINK_DIR", data.string()},
                {"KESTRELINK_SPOOL", spool.string()},
                {"KESTRELINK_DISCOVERY_PORT", std::to_string(udp)},
                {"LOCALAPPDATA", (root / "local").string()}};
    }

    std::string log() const {
        try {
            return test::read_file(data / "kestrelink.log");
        } catch (...) {
            return {};
        }
    }
};

inline std::string http_get(int port, const std::string& path, const std::string& host = "127.0.0.1") {
    return test::exchange_raw("127.0.0.1", static_cast<uint16_t>(port),
                              "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n", std::chrono::seconds(5));
}

inline bool port_accepts(int port) {
    try {
        platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(port), std::chrono::seconds(1));
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace kestrelink
