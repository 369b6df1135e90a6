/*
 * Turns UTF-8 bytes into code points and back, and builds on that the trimming, padding,
 * splitting, case and escaping of text; base64, UTF-16 and hex forms stand beside it. One strict
 * decoder serves both the walk over a whole string and the trims from either end, while counting
 * and cutting by code point merely tell lead bytes from continuation bytes. Case and the UTF-16
 * form go through to_u32, so invalid input comes out of them as U+FFFD; the trims and splits keep
 * such bytes unchanged. No state is kept between calls.
 */
#include "util/text.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "util/errors.h"
#include "util/unicode_data.h"

namespace kestrelink {

namespace {

// Continuation bytes have the form 10xxxxxx, so the top two bits settle it.
bool is_cont(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at s[i], or 0 together with the length of the maximal
// invalid subpart there (at least 1), as the Unicode standard defines it.
size_t utf8_sequence(std::string_view s, size_t i, size_t& bad, char32_t& cp) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Callers may read cp only when the result is not 0; on failure it can be unset or half built.
    bad = 1;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t need;
    // The range of the second byte, narrowed below for four lead bytes: E0 and F0 would otherwise
    // admit overlong forms, ED the surrogates, and F4 values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could begin nothing but overlong forms of ASCII, so they fall through to the
    // invalid case.
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return 0;
        unsigned char b = static_cast<unsigned char>(s[i + k]);
        if (k == 1 ? (b < lo || b > hi) : !is_cont(b)) return 0;
        cp = (cp << 6) | (b & 0x3F);
        // Counts the bytes that fitted so far: E2 82 followed by 'A' fails with bad at 2, so the
        // walk goes on at the 'A' and loses no good character.
        bad = k + 1;
    }
    return need + 1;
}

// Calls f(offset, length, code point) for each valid sequence and f(offset, length, nullopt)
// for each maximal invalid subpart.
template <typename F>
void walk_utf8(std::string_view s, F f) {
    // Both branches move forward by at least one byte, so the walk ends on any input, and the
    // pieces handed to f cover s without gaps.
    for (size_t i = 0; i < s.size();) {
        size_t bad;
        char32_t cp;
        size_t n = utf8_sequence(s, i, bad, cp);
        if (n == 0) {
            f(i, bad, std::nullopt);
            i += bad;
        } else {
            f(i, n, std::optional<char32_t>(cp));
            i += n;
        }
    }
}

// The byte offset after the first n code points.
size_t cp_offset(std::string_view s, size_t n) {
    // Steps over one byte and the continuation bytes behind it for each code point, without
    // validating. An n beyond the text gives s.size(), which callers can pass to substr as it is.
    size_t i = 0;
    while (i < s.size() && n > 0) {
        ++i;
        while (i < s.size() && is_cont(static_cast<unsigned char>(s[i])))
            ++i;
        --n;
    }
    return i;
}

std::string fill_text(char32_t fill, size_t count) {
    std::string one = encode_utf8(fill), out;
    for (size_t i = 0; i < count; ++i)
        out += one;
    return out;
}

constexpr char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_with(std::string_view bytes, char c62, char c63) {
    std::string out;
    // Rounds up to whole groups of four symbols: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    auto sym = [&](unsigned v) {
        // The mask lets callers pass the shifted value with its higher bits still on.
        v &= 63;
        return v == 62 ? c62 : v == 63 ? c63 : B64[v];
    };
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make 24 bits, read out as four groups of six: "Man" is 0x4D616E and gives
        // "TWFu".
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += sym(v >> 18);
        out += sym(v >> 12);
        out += sym(v >> 6);
        out += sym(v);
    }
    size_t rest = bytes.size() - i;
    // One byte left over gives two symbols and two pads, two bytes give three symbols and one pad:
    // "M" becomes "TQ==", "Ma" becomes "TWE=".
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += sym(v >> 18);
        out += sym(v >> 12);
        out += rest == 2 ? sym(v >> 6) : '=';
        out += '=';
    }
    return out;
}

}  // namespace

// Counts the bytes that are not continuation bytes, which for valid UTF-8 is the number of code
// points. These are not columns on a screen: a combining mark counts as one more.
size_t cp_length(std::string_view s) {
    size_t n = 0;
    for (char c : s) {
        if (!is_cont(static_cast<unsigned char>(c))) ++n;
    }
    return n;
}

std::string cp_left(std::string_view s, size_t n) {
    return std::string(s.substr(0, cp_offset(s, n)));
}

std::string cp_right(std::string_view s, size_t n) {
    size_t len = cp_length(s);
    // Also keeps len - n below from wrapping around.
    if (n >= len) return std::string(s);
    return std::string(s.substr(cp_offset(s, len - n)));
}

// The result has at most n code points, the ellipsis included, and the beginning gets the odd one:
// ten letters "abcdefghij" with n = 6 keep 5, split 3 and 2, as "abc…ij". Text that is too long
// needs an n of at least 1, as one place goes to the ellipsis.
std::string cp_shorten(std::string_view s, size_t n) {
    if (cp_length(s) <= n) return std::string(s);
    const size_t kept = n - 1;
    return cp_left(s, kept - kept / 2) + "…" + cp_right(s, kept / 2);
}

// Width counts code points, not bytes; text already that wide is returned whole, not cut.
std::string pad_right(std::string_view s, size_t width, char32_t fill) {
    size_t len = cp_length(s);
    std::string out(s);
    if (len < width) out += fill_text(fill, width - len);
    return out;
}

std::string pad_left(std::string_view s, size_t width, char32_t fill) {
    size_t len = cp_length(s);
    if (len >= width) return std::string(s);
    return fill_text(fill, width - len) + std::string(s);
}

std::string encode_utf8(char32_t cp) {
    // Surrogates and values past the last code point have no UTF-8 form; replacing them here means
    // the result is valid UTF-8 for any argument.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // The lead byte takes the top 4 bits and two continuation bytes take 6 each: U+20AC
        // becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::u32string to_u32(std::string_view s) {
    std::u32string out;
    // An upper bound: every code point, and every invalid piece, takes at least one byte of s.
    out.reserve(s.size());
    walk_utf8(s, [&](size_t, size_t, std::optional<char32_t> cp) { out += cp.value_or(U'\uFFFD'); });
    return out;
}

std::string from_u32(std::u32string_view s) {
    std::string out;
    for (char32_t c : s)
        out += encode_utf8(c);
    return out;
}

bool is_valid_utf8(std::string_view s) {
    bool valid = true;
    walk_utf8(s, [&](size_t, size_t, std::optional<char32_t> cp) { valid = valid && cp.has_value(); });
    return valid;
}

// Valid sequences are copied byte for byte, and each maximal invalid piece becomes one U+FFFD: E2
// 82 41 comes out as one replacement character and "A".
std::string decode_utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    walk_utf8(s, [&](size_t at, size_t len, std::optional<char32_t> cp) {
        if (cp) {
            out.append(s.substr(at, len));
        } else {
            out += "\xEF\xBF\xBD";
        }
    });
    return out;
}

bool is_space(char32_t c) {
    // The white space of Python's str.strip(): bidi classes WS, B and S plus the space separators.
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // U+200B, the zero-width space, lies just past this range and is not white space here.
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string lstrip(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        size_t bad;
        char32_t cp;
        size_t n = utf8_sequence(s, i, bad, cp);
        // An invalid byte ends the trimming, so damaged text is kept from there on; n is tested
        // first because cp may be unset.
        if (n == 0 || !is_space(cp)) break;
        i += n;
    }
    return std::string(s.substr(i));
}

std::string rstrip(std::string_view s) {
    size_t end = s.size();
    while (end > 0) {
        // Finds the last character by stepping back over continuation bytes to a possible lead
        // byte, then decodes forward from there.
        size_t start = end - 1;
        while (start > 0 && is_cont(static_cast<unsigned char>(s[start])))
            --start;
        size_t bad;
        char32_t cp;
        size_t n = utf8_sequence(s, start, bad, cp);
        // The sequence must reach exactly to end. For the bytes 20 80 the step back lands on the
        // space, which decodes to length 1 and not 2, so the stray 80 and the space before it both
        // stay.
        if (n != end - start || !is_space(cp)) break;
        end = start;
    }
    return std::string(s.substr(0, end));
}

std::string with_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A line end that already has its CR is left alone, so applying this twice changes nothing
        // more: "a\r\nb\n" becomes "a\r\nb\r\n".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// A run of separators splits once, and none at the start or end yields an empty piece: with a
// comma as separator, "a,,b," gives "a" and "b". Invalid bytes are not shown to the separator
// function and stay within their piece.
std::vector<std::string> split_runs(std::string_view s, bool (*separator)(char32_t)) {
    std::vector<std::string> pieces;
    size_t start = 0;
    walk_utf8(s, [&](size_t at, size_t n, std::optional<char32_t> cp) {
        if (!cp || !separator(*cp)) return;
        if (at > start) pieces.emplace_back(s.substr(start, at - start));
        start = at + n;
    });
    if (s.size() > start) pieces.emplace_back(s.substr(start));
    return pieces;
}

// Views into s, valid as long as its bytes are. LF, CR and CR LF each end a line, and empty lines
// are kept: "a\r\n\nb" gives "a", "" and "b". A final line end adds no empty line after it.
std::vector<std::string_view> text_lines(std::string_view s) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\n' && s[i] != '\r') continue;
        lines.push_back(s.substr(start, i - start));
        // Steps over the LF of a pair, which would otherwise count as a second, empty line.
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < s.size()) lines.push_back(s.substr(start));
    return lines;
}

// Trims spaces and tabs alone, not line ends or other Unicode white space as strip() does, and
// returns a view into s instead of a copy.
std::string_view strip_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string strip(std::string_view s) {
    // The temporary from rstrip lives until the whole expression is done, so the view lstrip takes
    // of it holds.
    return lstrip(rstrip(s));
}

namespace {

// Capital sigma at `i` ends a word when a cased letter comes before it and none after it; the
// case-ignorable characters between (apostrophes, combining marks) do not count.
bool is_final_sigma(const std::u32string& cps, size_t i) {
    size_t j = i;
    while (j > 0 && is_case_ignorable(cps[j - 1]))
        --j;
    // A sigma with no cased letter before it is not final, so one standing alone becomes the
    // ordinary small sigma.
    if (j == 0 || !is_cased(cps[j - 1])) return false;
    j = i + 1;
    while (j < cps.size() && is_case_ignorable(cps[j]))
        ++j;
    return j == cps.size() || !is_cased(cps[j]);
}

}  // namespace

std::string lower(std::string_view s) {
    // Needs all code points at hand, since the small form of a sigma depends on its neighbours on
    // both sides: in "ΣΑΣ" the first becomes σ and the last ς.
    const std::u32string cps = to_u32(s);
    std::u32string out;
    out.reserve(cps.size());
    for (size_t i = 0; i < cps.size(); ++i) {
        if (cps[i] == U'\u03A3')
            out.push_back(is_final_sigma(cps, i) ? U'\u03C2' : U'\u03C3');
        else
            append_lower(out, cps[i]);
    }
    return from_u32(out);
}

std::string upper(std::string_view s) {
    std::u32string out;
    for (char32_t c : to_u32(s))
        append_upper(out, c);
    return from_u32(out);
}

std::string html_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Going byte by byte is enough: the five characters are ASCII, and no byte of a longer UTF-8
    // sequence equals one. A single pass also keeps the ampersands it puts in from being escaped
    // again.
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#x27;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

namespace {

// Characters that show nothing themselves yet change what a viewer shows around them: the line
// and paragraph separators, and every code point Unicode lets a viewer draw as nothing — the
// marks, embeddings, overrides and isolates of bidirectional text (one override turns the rest of
// a record around in every viewer that applies them), the zero-width characters that hide where a
// name really ends, and the tag characters and variation selectors that carry a whole text no
// viewer draws, one byte each, behind a name that looks plain. Taken from the Unicode data as a
// rule, assigned or not, so that a character Unicode adds is not missed. The zero-width
// non-joiner and joiner stay: Persian and Indic words and emoji sequences are spelt with them.
bool hidden_or_reordering(char32_t cp) {
    // Named apart because these two separators are not among the default-ignorable code points
    // tested next.
    if (cp == U'\u2028' || cp == U'\u2029') return true;
    return is_default_ignorable(cp) && cp != U'\u200C' && cp != U'\u200D';
}

// The text and emoji presentation selectors: one right after a character that shows chooses how
// it is drawn (a heart in red), and carries no more than that.
bool presentation_selector(char32_t cp) {
    return cp == U'\uFE0E' || cp == U'\uFE0F';
}

}  // namespace

// Makes text fit on one line of a record: line ends, tabs, control characters, hidden characters
// and invalid bytes become visible escapes, while all else is copied as it stands.
std::string one_line(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto escape = [&out](const char* form, unsigned value) {
        // The longest form, a backslash, "U" and eight digits, takes 10 characters and the closing
        // zero.
        char buf[12];
        std::snprintf(buf, sizeof buf, form, value);
        out += buf;
    };
    // Whether the last code point was kept and shows: only then may a presentation selector stay.
    bool after_shown = false;
    walk_utf8(s, [&](size_t at, size_t n, std::optional<char32_t> cp) {
        const bool selects = cp && presentation_selector(*cp) && after_shown;
        after_shown = false;
        if (!cp) {
            for (size_t k = 0; k < n; ++k)
                escape("\\x%02x", static_cast<unsigned char>(s[at + k]));
        } else if (*cp == U'\n') {
            out += "\\n";
        } else if (*cp == U'\r') {
            out += "\\r";
        } else if (*cp == U'\t') {
            out += "\\t";
        } else if (*cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F) || (hidden_or_reordering(*cp) && !selects)) {
            escape(*cp < 0x100 ? "\\x%02x" : *cp <= 0xFFFF ? "\\u%04x" : "\\U%08x", static_cast<unsigned>(*cp));
        } else {
            out.append(s.substr(at, n));
            // A space shows nothing a selector could restyle, so one after a space is escaped.
            after_shown = !is_default_ignorable(*cp) && !is_space(*cp);
        }
    });
    return out;
}

std::string base64_encode(std::string_view bytes) {
    return base64_with(bytes, '+', '/');
}

std::string base64url_encode(std::string_view bytes) {
    return base64_with(bytes, '-', '_');
}

// Strict: white space, the '-' and '_' of base64url_encode and absent padding are all refused with
// ValidationError. Empty text gives empty bytes.
std::string base64_decode(std::string_view text) {
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    size_t symbols = 0, pad = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            ++pad;
            continue;
        } else {
            throw ValidationError("не base64");
        }
        // A symbol after padding has begun is refused, so '=' can stand only at the end.
        if (pad) throw ValidationError("не base64");
        ++symbols;
        // Never cleared: older bits shift out at the top of the unsigned value, and just the
        // newest ones, counted by bits, are read.
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // One symbol over a full group holds 6 bits, too few for a byte, so "A===" fails although its
    // length is 4. "TQ==" passes, "TQ" lacks its padding, and "TWFu====" has too much.
    if (symbols % 4 == 1 || (symbols + pad) % 4 != 0 || pad > 2) throw ValidationError("не base64");
    return out;
}

// Low byte first, with no byte order mark and no terminating zero.
std::string utf16le(std::string_view utf8) {
    std::string out;
    auto unit = [&](unsigned u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    for (char32_t c : to_u32(utf8)) {
        if (c >= 0x10000) {
            // A surrogate pair carries the 20 bits left after taking off 0x10000, ten in each
            // half: U+1F600 leaves 0xF600 and gives D83D DE00, stored as 3D D8 00 DE.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

std::string hex_encode(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Taken as unsigned: a negative char would index before the table.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Takes both cases; -1 marks a character that is no hex digit, so test for it before shifting the
// result into a number.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ASCII digits only, and false for empty text. The length is not bounded, so a number that passes
// may still overflow when converted.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

}  // namespace kestrelink
