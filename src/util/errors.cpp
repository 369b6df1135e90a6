#include "util/errors.h"

#include <fmt/format.h>

#include "util/file_open.h"

namespace kestrelink {

OsError os_error(const std::error_code& ec, std::string_view subject) {
    std::string text = ec.message();
    // System messages may end in a line break (Windows does so).
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    std::string out = fmt::format("[Errno {}] {}", ec.value(), text);
    if (!subject.empty()) out += fmt::format(": '{}'", subject);
    return OsError(ec.value(), out);
}

OsError os_error(int code, std::string_view subject) {
    return os_error(std::error_code(code, std::generic_category()), subject);
}

OsError os_error(const std::filesystem::filesystem_error& e) {
    return os_error(e.code(), utf8_of(e.path1()));
}

}  // namespace kestrelink
