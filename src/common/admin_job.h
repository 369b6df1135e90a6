#pragma once
// What the window asks the elevated run of the program to do with a printer of another computer:
// install it (the install form) or remove the copy installed here (the remove form). It travels
// in the admin job file.
//
//   install: {"ip": "10.0.0.5", "panel": 8100, "port": 9101, "name": "Склад", "host": "KASSA-1",
//             "title": "", "driver_mode": "server", "driver": "POS-80"}
//   remove:  {"title": "Склад (KASSA-1)", "port_name": "Kestrelink_10.0.0.5_9101"}
//
// A key that is missing stays none here; the operation that needs it throws its LookupError
// (required() in common/record_fields.h), so an installation fails where it always did. What is there is read once, by
// the rules below.
#include <optional>
#include <string>

#include "util/json.h"

namespace kestrelink {

struct AdminJob {
    std::optional<std::string> ip{};           // the server's IPv4 address
    std::optional<long long> panel{};          // the server's panel port; none means PANEL_PORT
    std::optional<long long> port{};           // the printer's RAW port on the server
    std::optional<std::string> name{};         // the printer's name on the server
    std::optional<std::string> host{};         // the server's host name; none or "" means the ip
    std::optional<std::string> title{};        // the Windows name here; none or "" means the default
    std::optional<std::string> driver_mode{};  // "local", "server" or "other"; none means "local"
    std::optional<std::string> driver{};       // none or "" means GENERIC (but for mode "server")
    std::optional<std::string> port_name{};    // removal: the port to take away when no printer uses it

    bool operator==(const AdminJob&) const = default;
};

// ip, panel, port, name, host, title, driver_mode, driver, port_name, in this order, each only
// when given.
Json to_json(const AdminJob& s);
// ip and name must be text when there; port a whole number (digits in a text accepted,
// ValidationError otherwise); panel the same, but missing, null, 0 and "" are none; host,
// title, driver and port_name text, a missing, null or other false value being none; a
// driver_mode that is no text is none. TypeError for a value of another kind, or no object.
void from_json(const Json& j, AdminJob& s);

}  // namespace kestrelink
