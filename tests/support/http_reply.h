#pragma once
// A server's reply as a client sees it, split from the bytes read until the server closed: the
// status line, the header lines and the body. A reply whose head never ended (no blank line)
// counts as no reply at all.
//
//   const HttpReply r = parse_reply(exchange_raw("127.0.0.1", port, "GET / HTTP/1.0\r\n\r\n"));
//   EXPECT_EQ(r.status, 200);
//   EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.h"

namespace kestrelink::test {

struct HttpReply {
    bool answered = false;                                     // the head came whole
    std::string status_line;                                   // "HTTP/1.0 200 OK"
    int status = 0;                                            // its code; 0 without a reply
    std::vector<std::string> lines;                            // the header lines, as received
    std::vector<std::pair<std::string, std::string>> headers;  // the same as name and value
    std::string body;

    // The value of the first header of that name, in any case.
    std::optional<std::string> header(const std::string& name) const;
    // The header names in the order received.
    std::vector<std::string> names() const;
    // The body as JSON; throws for a body that is none.
    Json json() const;
    // The "error" text of a JSON body.
    std::string error() const;
};

HttpReply parse_reply(const std::string& raw);

}  // namespace kestrelink::test
