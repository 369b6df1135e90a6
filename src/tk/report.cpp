#include "tk/report.h"

#include <fmt/format.h>

#include <cstdio>

#include "util/log.h"

namespace kestrelink::tk {

void report_failure(std::string_view text) noexcept {
    try {
        fmt::print(stderr, "Окно: {}\n", text);
        std::fflush(stderr);
    } catch (...) {
    }
    log_error("Окно: {}", text);
}

}  // namespace kestrelink::tk
