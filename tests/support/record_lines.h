#pragma once
// Whether a text the program wrote as log records (kestrelink.log, GET /api/log, the service's
// standard output) is records alone, one a line. Inline: the whole-process tests of both builds'
// programs use it, and it needs only the text helpers and the hand-written list of invisible code
// points.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/invisible_code_points.h"
#include "util/text.h"

namespace kestrelink::test {

// Whether `line` begins as a record does: "%d.%m.%Y %H:%M:%S LEVEL ".
inline bool record_head(std::string_view line) {
    const std::string_view form = "00.00.0000 00:00:00 ";
    if (line.size() < form.size()) return false;
    for (size_t i = 0; i < form.size(); ++i)
        if (form[i] == '0' ? !(line[i] >= '0' && line[i] <= '9') : line[i] != form[i]) return false;
    const std::string_view rest = line.substr(form.size());
    return rest.starts_with("INFO ") || rest.starts_with("WARNING ") || rest.starts_with("ERROR ");
}

// Whether `c` may not stand raw in a record after `before`: a control character (C0, DEL, C1 with
// NEL), a line or paragraph separator (U+2028, U+2029) or a code point a viewer may draw as nothing
// (Default_Ignorable_Code_Point) other than the zero-width non-joiner and joiner — and other than
// one presentation selector right after a character that shows (a red heart), which is neither
// white space nor any of these.
inline bool escaped_in_records(char32_t before, char32_t c) {
    const auto unseen = [](char32_t x) {
        return x < 0x20 || (x >= 0x7F && x <= 0x9F) || x == U'\u2028' || x == U'\u2029' || invisible(x);
    };
    if ((c == TEXT_STYLE || c == EMOJI_STYLE) && !unseen(before) && !is_space(before) && before != U'\u200C' &&
        before != U'\u200D')
        return false;
    return unseen(c);
}

// Success when `text` is UTF-8 made of lines that each end in `end` ("\r\n" or "\n") and begin as
// records do, and no line holds a character escaped_in_records.
inline ::testing::AssertionResult record_lines(const std::string& text, std::string_view end) {
    if (!is_valid_utf8(text)) return ::testing::AssertionFailure() << "bytes that are no UTF-8";
    size_t at = 0, number = 0;
    while (at < text.size()) {
        ++number;
        const size_t stop = text.find(end, at);
        if (stop == std::string::npos)
            return ::testing::AssertionFailure() << "line " << number << " has no line end: " << text.substr(at);
        const std::string_view line = std::string_view(text).substr(at, stop - at);
        if (!record_head(line)) return ::testing::AssertionFailure() << "line " << number << " is no record: " << line;
        char32_t before = U'\n';
        for (const char32_t c : to_u32(line)) {
            if (escaped_in_records(before, c))
                return ::testing::AssertionFailure()
                       << "line " << number << " holds U+" << std::hex << static_cast<unsigned>(c) << ": " << line;
            before = c;
        }
        at = stop + end.size();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace kestrelink::test
