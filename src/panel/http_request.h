#pragma once
// The strict reader of one HTTP/1.0 request head (request line and headers) and of the body
// bytes that follow it. It knows nothing of sockets: bytes come from a read function, so the
// same code serves a connection and the fuzz target.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/buffered_reader.h"

namespace kestrelink {

// Limits of the head. MAX_HEAD bounds the whole head in bytes: request line, headers, their line
// ends and the blank line that ends it. A browser's head with its cookies is a few KiB, the
// window's far less; a peer gets no more memory than that for a head. A request line that alone
// passes it is refused as too long a target (414), a head that passes it later as too large
// (431).
inline constexpr size_t MAX_HEAD = 16384;
inline constexpr size_t MAX_HEADERS = 100;

// A method or header name (the "token" of HTTP).
bool is_http_token(std::string_view s);
// No control byte but the tab: a line break in a value would split the header in two.
bool is_header_value(std::string_view s);

struct IncomingRequest {
    std::string method;   // "GET" or "POST"
    std::string target;   // as sent: path and query
    std::string version;  // as sent, "HTTP/1.0" for example
    std::string path;     // the target up to the first "?", never percent-decoded
    std::string query;    // the rest after that "?" ("" when there is none)
    // In the order received, names as sent, values without the blanks around them.
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name, compared without regard to ASCII case.
    std::optional<std::string> header(std::string_view name) const;
};

class RequestReader {
public:
    explicit RequestReader(ReadFn read);

    struct Head {
        std::optional<IncomingRequest> request;  // a head read whole and accepted
        // The status the server answers itself with when the head was refused (400, 414, 431,
        // 501, 505). 0 without a request: the peer sent nothing and closed.
        int error = 0;
    };
    // Reads up to the blank line that ends the head. Errors of the read function reach the caller.
    Head read_head();

    // The next bytes after the head: waits until `n` bytes came or the stream ended, and returns
    // what came. Never reads past `n` bytes.
    std::string read_body(size_t n);

private:
    // One line with its line end, or nullopt when it would pass what is left of MAX_HEAD. An
    // empty result means the stream ended (a partial last line comes back without its line end).
    std::optional<std::string> read_line();

    BufferedReader in_;
    size_t head_bytes_ = 0;  // of the head read so far
};

}  // namespace kestrelink
