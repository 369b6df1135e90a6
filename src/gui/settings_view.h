#pragma once
// What the tab «Настройки и обновления» shows, worked out from the status snapshot without a
// widget: the service line with its button, the address list and the update text.
#include <optional>
#include <string>

#include <vector>

#include "common/service_status.h"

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
ServiceLine service_line(const std::optional<ServiceStatus>& st, bool service_installed);

// One line per address of every adapter, "ip/prefix" padded with blanks to 20 characters (a
// longer one kept whole), two blanks, the adapter's label; "нет сетевых адресов" for none.
std::string address_lines(const std::vector<AdapterEntry>& adapters);

// The update state to show: the snapshot's `update` when the service gave one (anything but
// UpdateState{}, which read_status_leniently gives for none), else the window's own updater's
// `local`.
UpdateState update_source(const std::optional<ServiceStatus>& st, const UpdateState& local);

struct UpdateText {
    std::string text;
    std::string colour;
    bool operator==(const UpdateText&) const = default;
};

// "Установлена <this window's version>. <status>", the time of the check, the error on a line of
// its own (the text then in red), and the release notes while a newer release is available.
UpdateText update_text(const UpdateState& source);

}  // namespace kestrelink::gui
