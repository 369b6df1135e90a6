/*
 * Quotes text as PowerShell literals and builds the argument list that runs a script. Script text
 * goes from UTF-8 to UTF-16LE to base64, so the command line carries no quotes of the script.
 */
#include "util/psq.h"

#include "util/text.h"

namespace kestrelink {

namespace {

// Plain char may be signed, and 0xE2 would then compare as a negative number.
unsigned byte(char c) {
    return static_cast<unsigned char>(c);
}

}  // namespace

std::string _psq(std::string_view s) {
    std::string out = "'";
    for (size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        if (s[i] == '\'') {
            out += '\'';
        } else if (i + 2 < s.size() && byte(s[i]) == 0xE2 && byte(s[i + 1]) == 0x80 && byte(s[i + 2]) >= 0x98 &&
                   byte(s[i + 2]) <= 0x9B) {
            // U+2018..U+201B: E2 80 98..9B in UTF-8.
            out.append(s.substr(i + 1, 2));
            // The quote is now whole, and this is its double: E2 80 99 becomes E2 80 99 E2 80 99.
            // The index then skips the two bytes already copied.
            out.append(s.substr(i, 3));
            i += 2;
        }
    }
    out += '\'';
    return out;
}

std::string _psq(long long n) {
    return _psq(std::to_string(n));
}

std::string ps_lines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    return text;
}

std::vector<std::string> encoded_ps_argv(std::string_view script) {
    return {"powershell",
            "-NoProfile",
            "-NonInteractive",
            "-OutputFormat",
            "Text",
            "-EncodedCommand",
            base64_encode(utf16le(script))};
}

}  // namespace kestrelink
