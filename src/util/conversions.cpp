/*
 * Turns text and JSON values into whole numbers and truth values, and cuts text into lines. The
 * text form of to_int does the parsing; the JSON form hands strings to it and converts the other
 * types itself, and both refuse through not_an_int. to_int_or_none and to_int_saturating build on
 * the JSON form and catch its ValidationError, the first to answer nothing, the second to tell a
 * number that is merely too large from a value that is no number.
 */
#include "util/conversions.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "util/errors.h"
#include "util/text.h"
#include "util/unicode_data.h"

namespace kestrelink {

namespace {

[[noreturn]] void not_an_int(std::string_view shown) {
    throw ValidationError("не целое число: «" + std::string(shown) + "»");
}

constexpr long long LOWEST = std::numeric_limits<long long>::min();
constexpr long long HIGHEST = std::numeric_limits<long long>::max();

// The text with every decimal digit (of any script) made "0": the same form, a value that
// always fits. So to_int accepts it exactly when the original failed only by its size.
std::string zeroed(const std::string& text) {
    std::u32string cps = to_u32(text);
    for (char32_t& c : cps)
        if (decimal_value(c) >= 0) c = U'0';
    return from_u32(cps);
}

// Whole number of a text that to_int refused for its size alone: the end of long long on its
// side. Nothing for a text that is no whole number.
std::optional<long long> saturated(const std::string& text) {
    // Text from a reader is valid UTF-8; a value built in code need not be.
    if (!is_valid_utf8(text)) return std::nullopt;
    // Twenty nines become twenty zeros, which parse, so only the size was wrong; "12a" becomes
    // "00a" and is refused again.
    try {
        to_int(zeroed(text));
    } catch (const ValidationError&) {
        return std::nullopt;
    }
    return strip(text).starts_with('-') ? LOWEST : HIGHEST;
}

}  // namespace

long long to_int(std::string_view text) {
    // int() of a text: blanks around, one sign, decimal digits of any script, single underscores
    // between digits.
    std::string body = strip(text);
    std::u32string cps = to_u32(body);
    size_t i = 0;
    bool negative = false;
    if (i < cps.size() && (cps[i] == U'+' || cps[i] == U'-')) negative = cps[i++] == U'-';
    // Refuses an empty text, one of blanks alone and a lone sign.
    if (i >= cps.size()) not_an_int(text);
    unsigned long long value = 0;
    // The largest magnitude allowed: 2^63 with a minus, 2^63 - 1 without. It is unsigned because
    // 2^63 does not fit long long.
    const unsigned long long limit = negative
                                         ? 0ull - static_cast<unsigned long long>(std::numeric_limits<long long>::min())
                                         : static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    bool prev_digit = false;
    for (; i < cps.size(); ++i) {
        char32_t c = cps[i];
        if (c == U'_') {
            // An underscore needs a digit before it and something after it, and clearing
            // prev_digit refuses a second in a row: "1_000" passes, "_1", "1__0" and "1_" do not.
            if (!prev_digit || i + 1 >= cps.size()) not_an_int(text);
            prev_digit = false;
            continue;
        }
        const int d = decimal_value(c);
        if (d < 0) not_an_int(text);
        // Asks whether value * 10 + d would pass the limit without computing it, as that could
        // wrap around. After 922337203685477580 a positive number may still take a 7, but not an
        // 8.
        if (value > (limit - static_cast<unsigned>(d)) / 10) not_an_int(text);
        value = value * 10 + static_cast<unsigned>(d);
        prev_digit = true;
    }
    if (!prev_digit) not_an_int(text);
    // Negated while unsigned, so that a magnitude of 2^63 gives the lowest long long without
    // signed overflow.
    return negative ? static_cast<long long>(0ull - value) : static_cast<long long>(value);
}

long long to_int(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return to_int(std::string_view(value.get_ref<const std::string&>()));
        case Json::value_t::boolean:
            return value.get<bool>() ? 1 : 0;
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            auto u = value.get<std::uint64_t>();
            // Leaving the switch leads to the shared refusal at the end.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) break;
            return static_cast<long long>(u);
        }
        case Json::value_t::number_float: {
            // Cut toward zero before the range check: 2.9 gives 2 and -2.9 gives -2.
            double d = std::trunc(value.get<double>());
            // 2^63 is the first value that no longer fits.
            if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) break;
            return static_cast<long long>(d);
        }
        default:
            break;
    }
    not_an_int(json_dump(value));
}

std::optional<long long> to_int_or_none(const Json& value) {
    try {
        return to_int(value);
    } catch (const ValidationError&) {
        return std::nullopt;
    }
}

long long to_int_saturating(const Json& value) {
    try {
        return to_int(value);
    } catch (const ValidationError&) {
        // to_int refuses an unsigned number only for being above the maximum.
        if (value.is_number_unsigned()) return HIGHEST;
        // Infinity goes to the end of its sign; NaN falls through to the rethrow.
        if (value.is_number_float() && !std::isnan(value.get<double>()))
            return value.get<double>() < 0 ? LOWEST : HIGHEST;
        if (value.is_string())
            if (auto end = saturated(value.get_ref<const std::string&>())) return *end;
        // Rethrows the error of the first to_int call, whose message shows the value as it came,
        // not its zeroed form.
        throw;
    }
}

bool truthy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return false;
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case Json::value_t::number_float:
            return value.get<double>() != 0.0;  // NaN is true
        case Json::value_t::string:
            // Only emptiness counts, so the texts "0" and "false" are true.
            return !value.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
            return !value.empty();
        default:
            return true;
    }
}

// Scans bytes, with start at the beginning of the current line and brk the length of the break
// found at i. Bytes inside a longer UTF-8 character are 0x80 or above, so none is mistaken for a
// control character.
std::vector<std::string> splitlines(std::string_view s) {
    std::vector<std::string> lines;
    size_t start = 0, i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t brk = 0;
        if (c == '\r') {
            // A pair counts as one break; taken singly, it would add an empty line after each
            // Windows line end.
            brk = (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
        } else if (c == '\n' || c == '\v' || c == '\f' || c == 0x1C || c == 0x1D || c == 0x1E) {
            brk = 1;
        } else if (s.substr(i, 2) == "\xC2\x85") {
            brk = 2;
        } else if (s.substr(i, 3) == "\xE2\x80\xA8" || s.substr(i, 3) == "\xE2\x80\xA9") {
            brk = 3;
        }
        if (brk) {
            lines.emplace_back(s.substr(start, i - start));
            i += brk;
            start = i;
        } else {
            ++i;
        }
    }
    // Keeps a last line that has no break. "a\n" gives just "a", "a\n\nb" gives "a", "" and "b",
    // and an empty text gives no lines.
    if (start < s.size()) lines.emplace_back(s.substr(start));
    return lines;
}

}  // namespace kestrelink
