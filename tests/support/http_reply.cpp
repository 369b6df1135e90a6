/*
 * Splits the raw bytes of a reply at the first blank line into status line, header lines and body.
 * parse_reply does the whole split at once and the accessors only read what it stored; the body is
 * parsed as JSON afresh on each call of json() or error().
 */
#include "support/http_reply.h"

#include "util/text.h"

namespace kestrelink::test {

namespace {

// The three digits after "HTTP/x.y "; 0 for a line that has none there.
int status_of(const std::string& line) {
    const size_t space = line.find(' ');
    // The size check keeps the loop inside the line: in "HTTP/1.0 200" the space is at 8, so at
    // least 12 characters are needed.
    if (!line.starts_with("HTTP/") || space == std::string::npos || line.size() < space + 4) return 0;
    int code = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

}  // namespace

std::optional<std::string> HttpReply::header(const std::string& name) const {
    const std::string wanted = lower(name);
    for (const auto& [n, v] : headers)
        if (lower(n) == wanted) return v;
    return std::nullopt;
}

std::vector<std::string> HttpReply::names() const {
    std::vector<std::string> out;
    for (const auto& h : headers)
        out.push_back(h.first);
    return out;
}

Json HttpReply::json() const {
    return json_parse(body);
}

std::string HttpReply::error() const {
    return json().at("error").get<std::string>();
}

HttpReply parse_reply(const std::string& raw) {
    HttpReply r;
    const size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return r;
    r.answered = true;
    r.body = raw.substr(end + 4);
    const std::string head = raw.substr(0, end);
    size_t nl = head.find("\r\n");
    r.status_line = head.substr(0, nl);
    r.status = status_of(r.status_line);
    // nl is the line break before the next header line; it is npos from the start when the head is
    // a status line alone.
    while (nl != std::string::npos) {
        const size_t start = nl + 2;
        nl = head.find("\r\n", start);
        const std::string line = head.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        r.lines.push_back(line);
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            r.headers.emplace_back(line, "");
        else
            r.headers.emplace_back(line.substr(0, colon), strip(line.substr(colon + 1)));
    }
    return r;
}

}  // namespace kestrelink::test
