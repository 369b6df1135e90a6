#pragma once
// The texts of the folders tab, its folder cards and the sharing dialog, as pure functions of
// the records they show: the path a chosen folder is sent as, the name proposed for it, the
// access line, the line under it, the addresses, a client's line, the announcement after a
// folder was opened and the tab's signature. No display, no service, no clock.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/service_status.h"
#include "util/json.h"

namespace kestrelink::gui {

// Whether a chosen folder is normalised by the Windows rules (on Windows) or the POSIX ones
// (the service of this build takes POSIX paths there, and "\srv\docs" would be no folder).
#ifdef _WIN32
inline constexpr bool WINDOWS_PATHS = true;
#else
inline constexpr bool WINDOWS_PATHS = false;
#endif

// `path` as the folder chooser gave it, normalised textually: by the Windows rules ("/" becomes
// "\", runs of separators one, "." dropped, ".." resolved) or, else, the same with "/" kept and
// no trailing "/" but the root's.
std::string chosen_folder_path(std::string_view path, bool windows = WINDOWS_PATHS);

// The network name proposed for `path`: its last component after trailing separators, or its
// first character (a drive letter) when that is empty; cleaned as the service cleans names.
std::string proposed_share_name(std::string_view path);

// The access line of a folder card: the rights' label (another value as it came) and what
// connecting needs; `has_code` adds the code in a label of its own.
std::string access_text(const std::string& rights, bool has_code);

// What the line under the access line shows: a state text in its colour, or the addresses.
struct FolderRow3 {
    bool addresses;      // healthy: the address block instead of a text
    std::string text;    // otherwise this, in
    const char* colour;  // MUTED for a folder not yet checked, RED for a fault
};
FolderRow3 folder_row3(const SharedFolderEntry& f);

// Healthy: `state` is exactly "" and `exists` true.
bool folder_healthy(const SharedFolderEntry& f);

// One line per IPv4 address of every adapter: the folder's UNC path at that address padded to
// 34 code points (never cut), two blanks, the adapter's label; joined by "\n".
std::string address_block(const std::string& name, const std::vector<AdapterEntry>& adapters);

// "  🖥 host  (ip) — с since", and ", последний раз seen" when `seen` is set and differs.
std::string client_line(const FolderClientEntry& c);

// The information box after folder `name` was opened, with the code that `status` (the window's
// last status, or none) holds for it, when any.
std::string announce_text(const std::string& name, const std::optional<ServiceStatus>& status);

// The JSON text of [own, mounts, states, ips, no_status] with every object's keys sorted and
// non-ASCII kept: what the folders tab compares between polls.
std::string folders_signature(const Json& own, const Json& mounts, const Json& states, const Json& ips, bool no_status);

}  // namespace kestrelink::gui
