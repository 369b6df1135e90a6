/*
 * Turns a byte stream into one checked request. read_head takes the request line, then headers up
 * to the blank line, and stops at the first fault with the status to answer. Each line comes
 * through read_line, which charges it to one byte budget for the whole head. read_body draws on
 * the same buffered reader, so body bytes that arrived together with the head are still there; it
 * is meant to follow a successful read_head.
 */
#include "panel/http_request.h"

#include <algorithm>
#include <utility>

#include "util/text.h"

namespace kestrelink {

namespace {

constexpr size_t READ_CHUNK = 16384;

bool ascii_iequal(std::string_view a, std::string_view b) {
    // The four-iterator form makes texts of different length unequal instead of reading past the
    // shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        auto low = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
        return low(x) == low(y);
    });
}

// Control bytes would let a target smuggle a line end.
bool has_control(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// 0: accepted; else the status to answer with. Only majors 0 and 1 are spoken here.
int check_version(std::string_view v) {
    constexpr std::string_view prefix = "HTTP/";
    if (v.substr(0, prefix.size()) != prefix) return 400;
    v.remove_prefix(prefix.size());
    size_t dot = v.find('.');
    if (dot == std::string_view::npos) return 400;
    std::string_view major = v.substr(0, dot), minor = v.substr(dot + 1);
    if (!all_digits(major) || !all_digits(minor) || major.size() > 10 || minor.size() > 10) return 400;
    // Leading zeros are dropped first: "01" becomes "1" and passes, "00" becomes empty and counts
    // as major 0, "10" gives 505. For all zeros the search returns npos, and std::min keeps that
    // within the range substr accepts.
    std::string_view m = major.substr(std::min(major.find_first_not_of('0'), major.size()));
    if (m.size() > 1 || (m.size() == 1 && m[0] >= '2')) return 505;
    return 0;
}

// Drops "\n" or "\r\n"; false when the line has no line end (the stream ended inside it).
bool chop_line_end(std::string& line) {
    if (line.empty() || line.back() != '\n') return false;
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

bool is_http_token(std::string_view s) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

bool is_header_value(std::string_view s) {
    // Bytes from 0x80 up pass, so UTF-8 text in a value is accepted.
    return std::none_of(s.begin(), s.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

std::optional<std::string> IncomingRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (ascii_iequal(n, name)) return v;
    return std::nullopt;
}

RequestReader::RequestReader(ReadFn read) : in_(std::move(read), READ_CHUNK) {}

std::optional<std::string> RequestReader::read_line() {
    const size_t left = MAX_HEAD - head_bytes_;
    if (left == 0) return std::nullopt;
    std::string line = in_.read_line(left);
    head_bytes_ += line.size();
    // A line that uses up the budget exactly is still good if it ends in a newline; without one it
    // was cut off. `left` is not 0 here, so back() has a byte to look at.
    if (line.size() == left && line.back() != '\n') return std::nullopt;
    return line;
}

RequestReader::Head RequestReader::read_head() {
    auto line = read_line();
    if (!line) return {std::nullopt, 414};
    // The stream ended before any byte came: no request and error 0, which the server closes
    // without a reply.
    if (line->empty()) return {};
    if (!chop_line_end(*line)) return {std::nullopt, 400};

    std::string_view rl = *line;
    size_t sp1 = rl.find(' ');
    // A missing first space is passed on as npos, since npos + 1 would wrap to 0 and search from
    // the start. The line needs exactly two spaces, as in "GET / HTTP/1.0", where they are at 3
    // and 5.
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : rl.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || rl.find(' ', sp2 + 1) != std::string_view::npos) return {std::nullopt, 400};
    IncomingRequest req;
    req.method = rl.substr(0, sp1);
    req.target = rl.substr(sp1 + 1, sp2 - sp1 - 1);
    req.version = rl.substr(sp2 + 1);
    if (!is_http_token(req.method)) return {std::nullopt, 400};
    // Only these two are served; everything else is refused before the rest is looked at.
    if (req.method != "GET" && req.method != "POST") return {std::nullopt, 501};
    // Two adjacent spaces, as in "GET  HTTP/1.0", get past the count above but leave an empty
    // target.
    if (req.target.empty() || has_control(req.target)) return {std::nullopt, 400};
    if (int bad = check_version(req.version)) return {std::nullopt, bad};
    size_t q = req.target.find('?');
    req.path = req.target.substr(0, q);
    // Only the first "?" splits: "/a?b?c" gives path "/a" and query "b?c". Without one, q + 1
    // would wrap to 0 and copy the whole target into the query.
    req.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);

    for (;;) {
        auto h = read_line();
        if (!h) return {std::nullopt, 431};
        if (!chop_line_end(*h)) return {std::nullopt, 400};
        if (h->empty()) break;
        // Tested after the blank line and before the append, so a head with exactly MAX_HEADERS
        // headers is accepted and one more is refused.
        if (req.headers.size() == MAX_HEADERS) return {std::nullopt, 431};
        std::string_view hv = *h;
        size_t colon = hv.find(':');
        // A folded line (leading blank) or a blank before the colon is refused, not guessed at.
        if (colon == std::string_view::npos || !is_http_token(hv.substr(0, colon))) return {std::nullopt, 400};
        std::string_view value = strip_blanks(hv.substr(colon + 1));
        if (!is_header_value(value)) return {std::nullopt, 400};
        // Both parts are views into `h`, which dies with this pass of the loop, so they are copied
        // into strings. A repeated name adds another entry, and header() returns the first.
        req.headers.emplace_back(hv.substr(0, colon), value);
    }
    return {std::move(req), 0};
}

std::string RequestReader::read_body(size_t n) {
    return in_.read_exact(n);
}

}  // namespace kestrelink
