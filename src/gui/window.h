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

// Whether the window may answer Tk's `send`: not while its token is the elevated half of a split
// logon (or cannot be told), where any program of the same user, without the rights, could run
// scripts in it.
bool answers_send();

}  // namespace kestrelink::gui
