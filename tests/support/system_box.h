#pragma once
// The system's message box on Windows (Tk's tk_messageBox is one there), as the person in front
// of it sees it: found among this process's windows, read and answered through the system's
// own calls, since Tk holds no widget of it.
#include <optional>
#include <string>
#include <vector>

namespace kestrelink::test {

struct SystemBox {
    std::string title, message;
    std::vector<std::string> buttons;  // of "ok", "yes" and "no", those it has
};

// For `process` below: any process but this one.
inline constexpr unsigned long ANY_OTHER_PROCESS = ~0ul;

// The message box this process (or the process `process`, by its Windows number) shows; nullopt
// while there is none.
std::optional<SystemBox> shown_system_box(unsigned long process = 0);

// Presses the button "ok", "yes" or "no" of the box this process (or `process`) shows; whether
// there was one.
bool press_system_box(const std::string& button, unsigned long process = 0);

}  // namespace kestrelink::test
