#pragma once
// The process's console: inherited streams and interrupts (Ctrl+C, a stop request).
#include <functional>
#include <string>

namespace kestrelink::platform {

class Console {
public:
    virtual ~Console() = default;
    // Joins the console of the process that started this one; the standard streams it did not
    // redirect then read from and write into that console. False when there is none.
    virtual bool attach_parent_console() = 0;
    // Standard input, output and error that are missing are bound to the null device, so that
    // writing to them never fails.
    virtual void repair_std_handles() = 0;
    // `on_interrupt` runs on a thread of its own at each interrupt (empty: the default
    // reaction again). It must not throw.
    virtual void set_interrupt_handler(std::function<void()> on_interrupt) = 0;
    // The id under which the window groups its task-bar buttons.
    virtual void set_app_user_model_id(const std::string& id) = 0;
    // Tells the system that the window draws for the display's scaling itself (system DPI
    // aware), so text stays sharp. May throw where the system lacks the call; callers ignore it.
    virtual void declare_dpi_aware() = 0;
};

Console& console();
void set_console(Console* c);  // nullptr: the platform's own again
Console& native_console();

}  // namespace kestrelink::platform
