#pragma once
// How the window reports a failure that has no caller to go to (a callback of an event, a
// timer, a background error of Tk): on standard error and in the log as "Окно: …". Never
// throws.
#include <exception>
#include <string_view>

namespace kestrelink::tk {

void report_failure(std::string_view text) noexcept;

// Runs `fn`; whatever it throws, a std::exception or anything else, is reported and dropped.
// Whether it ran to its end.
template <typename F>
bool guarded(F&& fn) noexcept {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        report_failure(e.what());
    } catch (...) {
        report_failure("неизвестная ошибка");
    }
    return false;
}

}  // namespace kestrelink::tk
