#pragma once
// The window role of the program: logging to the window log, the main window, the event loop.
#include <optional>
#include <string>

namespace kestrelink::gui {

// Sets up logging to CLIENT_LOG() (no console copy), declares the process DPI-aware (a refusal
// is ignored), builds the main window on `start_tab` (see App) and runs the event loop until
// the window is destroyed; then 0. Every other error passes to the caller: TkError without a
// display, OsError for a log that cannot be written. Background work still running is not
// waited for: the caller ends the process without running destructors under its feet.
int run(const std::optional<std::string>& start_tab = std::nullopt);

}  // namespace kestrelink::gui
