#pragma once
// Scan results as the find tab receives them, made by hand: computers, their printers and
// folders, and the plan's networks.
#include <optional>
#include <string>

#include "common/installed_printer.h"
#include "common/remote_printer_entry.h"
#include "common/server_entry.h"
#include "net/scan.h"
#include "util/json.h"

namespace kestrelink::test {

inline Json printer(const std::string& name, long long port, Json more = Json::object()) {
    Json p = {{"name", name},
              {"system_name", name},
              {"driver", "HP LaserJet 400"},
              {"port", port},
              {"queue", "q" + std::to_string(port)},
              {"status", "готов"},
              {"kind", "office"},
              {"driver_shared", false}};
    p.update(more);
    return p;
}

inline Json folder(const std::string& name) {
    return {{"name", name}, {"rights", "read"}, {"need_code", true}};
}

// A computer that answered; `host` and `version` left out when none.
inline Json server(std::optional<std::string> host, const std::string& ip, Json printers = Json::array(),
                   Json folders = Json::array(), std::optional<std::string> version = "1.4.2") {
    Json s = Json::object();
    if (host) s["host"] = *host;
    s["host_id"] = "id-" + ip;
    if (version) s["version"] = *version;
    s["printers"] = std::move(printers);
    s["folders"] = std::move(folders);
    s["ip"] = ip;
    s["panel"] = 8100;
    return s;
}

// The entry of a computer whose panel did not answer.
inline Json silent_panel(const std::string& host, const std::string& ip) {
    return {{"ip", ip},
            {"panel", 8100},
            {"host", host},
            {"error", "отозвался, но панель недоступна"},
            {"printers", Json::array()}};
}

inline Json target(const std::string& net, const std::string& source, bool vpn = false) {
    return {{"net", net}, {"source", source}, {"vpn", vpn}};
}

inline Json scan_result(Json servers, Json targets = Json::array(), Json notes = Json::array()) {
    return {{"servers", std::move(servers)},
            {"plan",
             {{"targets", std::move(targets)},
              {"broadcasts", Json::array()},
              {"own", Json::array()},
              {"notes", std::move(notes)}}}};
}

// The same as the window reads it.
inline ScanResult scan_record(Json servers, Json targets = Json::array(), Json notes = Json::array()) {
    return scan_result(std::move(servers), std::move(targets), std::move(notes)).get<ScanResult>();
}

// A computer or a printer of the above as the window reads it.
inline ServerEntry as_server(const Json& j) {
    return j.get<ServerEntry>();
}
inline RemotePrinterEntry as_printer(const Json& j) {
    return j.get<RemotePrinterEntry>();
}

}  // namespace kestrelink::test
