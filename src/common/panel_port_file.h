#pragma once
// The port the service serves its panel on, published in the data folder for the window
// (PANEL_PORT_FILE, {"panel_port": 8100}): on Windows config.json is the program's roles' alone
// (common/config.h), so a window without the highest rights cannot read it. Readable by all; a
// reader who holds it can at worst keep the next start from writing it anew, which that start
// logs and runs on. panel_port is written into config.json only by hand, so once per start is
// enough.
//
//   publish_panel_port(data.place(PANEL_PORT_FILE), 8100);       // the service, at its start
//   const auto port = published_panel_port(PANEL_PORT_PATH());  // the window
#include <optional>
#include <string>

#include "util/file_place.h"

namespace kestrelink {

// Writes `port` to the file at `place`, whole or not at all; a failure is logged as a warning and
// never thrown.
void publish_panel_port(const FilePlace& place, long long port) noexcept;

// The port the file at `path` holds; none when it is missing, unreadable, not the program's own
// (util/file_open.h, OpenMode::read_own) or holds no whole number.
std::optional<long long> published_panel_port(const std::string& path) noexcept;

}  // namespace kestrelink
