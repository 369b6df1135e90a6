#include "util/errors.h"

#include <fmt/format.h>

#include "util/file_open.h"

namespace kestrelink {

namespace {

// "[<label> N] text", then ": 'subject'" when a subject is named.
std::string error_text(std::string_view label, int64_t number, std::string text, std::string_view subject) {
    // System messages may end in a line break (Windows does so).
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    std::string out = fmt::format("[{} {}] {}", label, number, text);
    if (!subject.empty()) out += fmt::format(": '{}'", subject);
    return out;
}

}  // namespace

OsError os_error(const std::error_code& ec, std::string_view subject) {
    return OsError(ec.value(), error_text("Errno", ec.value(), ec.message(), subject));
}

OsError windows_os_error(int code, uint32_t windows_code, std::string_view text, std::string_view subject) {
    return OsError(code, windows_code, error_text("WinError", windows_code, std::string(text), subject));
}

OsError os_error(int code, std::string_view subject) {
    return os_error(std::error_code(code, std::generic_category()), subject);
}

OsError os_error(const std::filesystem::filesystem_error& e) {
    return os_error(e.code(), utf8_of(e.path1()));
}

}  // namespace kestrelink
