#include "util/json_unreadable.h"

#include <fmt/format.h>

#include <algorithm>

#include "util/text.h"

namespace kestrelink {

namespace {

// The reader's error number for a number it cannot hold.
constexpr int NUMBER_OVERFLOW = 406;

std::string placed(std::string_view text, size_t at, std::string_view why) {
    const std::string_view before = text.substr(0, at);
    const size_t last_break = before.rfind('\n');
    const size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
    const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    const size_t column = 1 + cp_length(before.substr(line_start));
    return fmt::format("JSON не читается: строка {}, столбец {} — {}", line, column, why);
}

// The character that starts at `at`, fit to be shown; "" when its bytes are no UTF-8.
std::string character_at(std::string_view text, size_t at) {
    // A character takes at most four bytes. Bytes that are none decode to U+FFFD, which the text
    // then does not hold there; stray bytes after a character leave it as it is.
    const std::string one = cp_left(decode_utf8_lossy(text.substr(at, 4)), 1);
    if (!text.substr(at).starts_with(one)) return "";
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x20 || lead == 0x7F) return fmt::format("U+{:04X}", lead);
    return "«" + one + "»";
}

}  // namespace

std::string unreadable_json(std::string_view text, const Json::exception& e) {
    const auto* parse = dynamic_cast<const Json::parse_error*>(&e);
    // A number too large for the reader names no place.
    if (!parse) return e.id == NUMBER_OVERFLOW ? "JSON не читается: число вне пределов" : "JSON не читается";
    // The reader counts the byte it stopped at, and one past the end when the text ran out.
    const size_t at = std::min<size_t>(parse->byte == 0 ? 0 : parse->byte - 1, text.size());
    if (at == text.size()) return placed(text, at, "текст оборвался");
    const std::string what = e.what();
    if (what.find("UTF-8") != std::string::npos) return placed(text, at, "байты не в UTF-8");
    if (what.find("control character") != std::string::npos)
        return placed(text, at, "управляющий символ внутри строки");
    const std::string shown = character_at(text, at);
    if (shown.empty()) return placed(text, at, "байты не в UTF-8");
    return placed(text, at, "неожиданный символ " + shown);
}

std::string json_with_bom() {
    return "JSON не читается: в начале метка порядка байтов (BOM)";
}

}  // namespace kestrelink
