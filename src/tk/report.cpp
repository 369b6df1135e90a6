/*
 * Writes to standard error first and swallows what that throws, so the log still gets the text.
 */
#include "tk/report.h"

#include <fmt/format.h>

#include "util/log.h"
#include "util/std_streams.h"

namespace kestrelink::tk {

void report_failure(std::string_view text) noexcept {
    try {
        write_std(StdStream::Err, fmt::format("Окно: {}\n", text));
    } catch (...) {
    }
    log_error("Окно: {}", text);
}

}  // namespace kestrelink::tk
