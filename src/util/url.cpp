/*
 * Escapes and unescapes the parts of URLs and form bodies, and cuts the network location out of an
 * address. Both encoders go through quote and differ in the flags they give it; parse_query splits
 * the raw text and then hands each piece to percent_decode. Malformed input raises no error of its
 * own: it is kept as it stands, dropped or answered with an empty string.
 */
#include "util/url.h"

#include "util/text.h"

namespace kestrelink {

namespace {

bool always_safe(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-' || c == '~';
}

std::string quote(std::string_view s, std::string_view safe, bool plus) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        // Bytes from 0x80 up are escaped even when safe contains them, so a multi-byte character
        // is never left half raw: "é" becomes "%C3%A9".
        if (always_safe(c) || (c < 0x80 && safe.find(static_cast<char>(c)) != std::string_view::npos)) {
            out += static_cast<char>(c);
        } else if (plus && c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string percent_encode(std::string_view s, std::string_view safe) {
    return quote(s, safe, false);
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        out += quote(name, "", true);
        out += '=';
        out += quote(value, "", true);
    }
    return out;
}

std::string percent_decode(std::string_view s, bool plus) {
    std::string bytes;
    bytes.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // A percent sign without two hex digits after it stays literal, so "100%" and "%zz" keep
        // theirs.
        if (c == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else if (plus && c == '+') {
            bytes += ' ';
        } else {
            bytes += c;
        }
    }
    // UTF-8 is checked only once all bytes are together, because one character may span several
    // escapes.
    return decode_utf8_lossy(bytes);
}

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view qs) {
    std::vector<std::pair<std::string, std::string>> out;
    while (true) {
        size_t amp = qs.find('&');
        // Splitting comes before decoding, so an escaped "%26" or "%3D" cannot act as a separator:
        // "a=1&b=&c=x%26y" gives a as "1" and c as "x&y". Without a further "&", amp is npos and
        // the item is all that remains.
        std::string_view item = qs.substr(0, amp);
        size_t eq = item.find('=');
        // A pair without "=" or with nothing after it counts as absent.
        if (eq != std::string_view::npos && eq + 1 < item.size()) {
            out.emplace_back(percent_decode(item.substr(0, eq)), percent_decode(item.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        qs.remove_prefix(amp + 1);
    }
    return out;
}

// The first of several pairs with the same name wins; a missing name gives an empty string.
std::string query_value(const std::vector<std::pair<std::string, std::string>>& q, std::string_view name) {
    for (const auto& [n, v] : q) {
        if (n == name) return v;
    }
    return {};
}

std::string url_netloc(std::string_view raw) {
    // As urlsplit: tabs and line breaks dropped, leading controls and blanks cut, an optional
    // scheme, then "//" and everything up to the next "/", "?" or "#".
    std::string url;
    for (char c : raw) {
        if (c != '\t' && c != '\r' && c != '\n') url += c;
    }
    size_t start = 0;
    while (start < url.size() && static_cast<unsigned char>(url[start]) <= ' ')
        ++start;
    std::string_view rest = std::string_view(url).substr(start);
    size_t colon = rest.find(':');
    // The text before the colon must look like a scheme. "//host:80/x" starts with a slash, so the
    // colon of its port is left alone and the result is "host:80".
    if (colon != std::string_view::npos && colon > 0 &&
        ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z'))) {
        bool scheme = true;
        for (char c : rest.substr(0, colon)) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                      c == '-' || c == '.';
            if (!ok) scheme = false;
        }
        if (scheme) rest.remove_prefix(colon + 1);
    }
    if (rest.substr(0, 2) != "//") return {};
    rest.remove_prefix(2);
    return std::string(rest.substr(0, rest.find_first_of("/?#")));
}

}  // namespace kestrelink
