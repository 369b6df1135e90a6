#pragma once
// What the tab «Настройки и обновления» shows, worked out from the status snapshot without a
// widget: the service line with its button, the address list and the update text.
#include <optional>
#include <string>

#include "util/json.h"

namespace kestrelink::gui {

// The window's action behind the service line's button.
enum class ServiceAction { none, start, enable, disable };

struct ServiceLine {
    std::string text;
    std::string colour;
    std::string caption;  // of the button beside it
    ServiceAction action = ServiceAction::none;
    bool operator==(const ServiceLine&) const = default;
};

// Running (with the snapshot's start time and the service's own version), installed but not
// answering, or not installed.
ServiceLine service_line(const std::optional<Json>& st, bool service_installed);

// One line per address of every adapter, "ip/prefix" padded with blanks to 20 characters (a
// longer one kept whole), two blanks, the adapter's label; "нет сетевых адресов" for none.
// LookupError for a record without its keys.
std::string address_lines(const Json& adapters);

// The update state to show: the snapshot's `update` when it is there and not empty, else the
// window's own updater's `local`.
Json update_source(const std::optional<Json>& st, const Json& local);

struct UpdateText {
    std::string text;
    std::string colour;
    bool operator==(const UpdateText&) const = default;
};

// "Установлена <this window's version>. <status>", the time of the check, the error on a line of
// its own (the text then in red), and the release notes while a newer release is available.
UpdateText update_text(const Json& source);

}  // namespace kestrelink::gui
