#include "support/ps_literal.h"

namespace kestrelink::test {

namespace {

// The length of the single quote at `i` (1 or 3 bytes); 0 for anything else.
size_t quote_at(std::string_view text, size_t i) {
    if (i < text.size() && text[i] == '\'') return 1;
    // U+2018..U+201B: E2 80 98..9B in UTF-8.
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    if (i + 2 < text.size() && byte(i) == 0xE2 && byte(i + 1) == 0x80 && byte(i + 2) >= 0x98 && byte(i + 2) <= 0x9B)
        return 3;
    return 0;
}

}  // namespace

std::optional<PsLiteral> read_ps_literal(std::string_view text, size_t pos) {
    size_t q = quote_at(text, pos);
    if (q == 0) return std::nullopt;
    std::string value;
    for (size_t i = pos + q; i < text.size();) {
        q = quote_at(text, i);
        if (q == 0) {
            value += text[i++];
            continue;
        }
        const size_t next = quote_at(text, i + q);
        if (next == 0) return PsLiteral{value, i + q};
        value.append(text.substr(i + q, next));
        i += q + next;
    }
    return std::nullopt;
}

}  // namespace kestrelink::test
