#include "util/whole_number.h"

#include <unicode/uchar.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "util/conversions.h"
#include "util/errors.h"
#include "util/text.h"

namespace kestrelink {

namespace {

constexpr long long LOWEST = std::numeric_limits<long long>::min();
constexpr long long HIGHEST = std::numeric_limits<long long>::max();

// The text with every decimal digit (of any script) made "0": the same form, a value that
// always fits. So to_int accepts it exactly when the original failed only by its size.
std::string zeroed(const std::string& text) {
    std::u32string cps = to_u32(text);
    for (char32_t& c : cps)
        if (u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER) c = U'0';
    return from_u32(cps);
}

// Whole number of a text that to_int refused for its size alone: the end of long long on its
// side. Nothing for a text that is no whole number.
std::optional<long long> saturated(const std::string& text) {
    // Text from a reader is valid UTF-8; a value built in code need not be.
    if (!is_valid_utf8(text)) return std::nullopt;
    try {
        to_int(zeroed(text));
    } catch (const ValidationError&) {
        return std::nullopt;
    }
    return strip(text).starts_with('-') ? LOWEST : HIGHEST;
}

}  // namespace

long long to_int_saturating(const Json& value) {
    try {
        return to_int(value);
    } catch (const ValidationError&) {
        if (value.is_number_unsigned()) return HIGHEST;
        if (value.is_number_float() && !std::isnan(value.get<double>()))
            return value.get<double>() < 0 ? LOWEST : HIGHEST;
        if (value.is_string())
            if (auto end = saturated(value.get_ref<const std::string&>())) return *end;
        throw;
    }
}

}  // namespace kestrelink
