#include "util/json_unreadable.h"

#include <fmt/format.h>

#include <algorithm>

#include "util/text.h"

namespace kestrelink {

namespace {

// The reader's error number for a number it cannot hold.
constexpr int NUMBER_OVERFLOW = 406;

bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

std::string placed(std::string_view text, size_t at, std::string_view why) {
    const std::string_view before = text.substr(0, at);
    const size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    size_t column = 1;
    for (size_t i = line_start; i < at; ++i)
        column += !continuation(static_cast<unsigned char>(text[i]));
    return fmt::format("JSON не читается: строка {}, столбец {} — {}", line, column, why);
}

// The character that starts at `at`, fit to be shown; "" when its bytes are no UTF-8.
std::string character_at(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const std::string_view one = text.substr(at, length);
    if (!is_valid_utf8(one)) return "";
    if (lead < 0x20 || lead == 0x7F) return fmt::format("U+{:04X}", lead);
    return "«" + std::string(one) + "»";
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
