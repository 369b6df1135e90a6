#pragma once
// Outgoing HTTP(S) requests. Only util/<platform>/http_client.cpp talks to the system's client
// (libcurl on Linux, WinHTTP on Windows): the rest of the program asks through the installed HttpClient
// (platform/http_client.h), which tests may replace. Nothing is cached.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/errors.h"
#include "util/file_place.h"

namespace kestrelink {

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // name, value
    // Real durations (callers scale nominal ones through the clock). `timeout` bounds the
    // connection and each wait for data; `deadline` the whole transfer, so a server that sends
    // a byte now and then cannot hold the caller for ever. A zero `deadline` sets none: only for
    // a server of this computer whose answer may take as long as its work does.
    std::chrono::nanoseconds timeout = std::chrono::seconds(30);
    std::chrono::nanoseconds deadline = std::chrono::minutes(5);
    // A longer body is cut off with HttpTooLargeError.
    size_t max_size = 1 << 20;
    bool follow_redirects = true;
};

struct HttpReply {
    long status = 0;
    // Of the status line, "" when none; escaped on one line (util/text.h one_line) as it is read:
    // the server's own words, which errors quote and windows show.
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;  // name, value, in the order received
    std::string body;                                          // empty when the body went elsewhere

    // The first value of header `name` (compared without regard to ASCII case), "" when absent.
    std::string header(std::string_view name) const;
};

// A reply whose status lies outside 200-299; the text names the status code and its reason.
struct HttpStatusError : RuntimeError {
    HttpStatusError(long status, const std::string& reason, const std::string& url);
    long status;
};

// The body was longer than the request allowed.
struct HttpTooLargeError : RuntimeError {
    using RuntimeError::RuntimeError;
};

// No reply came: the request could not be made (a URL the client refuses), the connection failed
// or broke (TLS included). `os_errno` is the system's error number behind it when the system gave
// one (a refused connection: ECONNREFUSED), else 0. A failure Windows numbered keeps that number
// and Windows' words as well, in `system`: the failure as an OsError naming the URL ("[WinError
// 10061] …: 'url'"), since an errno value alone has no text there.
struct HttpTransportError : RuntimeError {
    HttpTransportError(const std::string& text, int os_errno) : RuntimeError(text), os_errno(os_errno) {}
    HttpTransportError(const std::string& text, const OsError& system)
        : RuntimeError(text), os_errno(system.code), system(system) {}
    int os_errno;
    std::optional<OsError> system;
};

// Receives a body piece by piece, in order.
using BodySink = std::function<void(std::string_view)>;

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // A GET; any status is returned with its body. Throws TimeoutError when a limit passed,
    // HttpTooLargeError, HttpTransportError for every other failure.
    virtual HttpReply get(const HttpRequest& request) = 0;
    // A GET whose body is handed to `sink` as it arrives, so it never has to fit in memory (the
    // caller streams it into a file of its own). A status outside 200-299 throws HttpStatusError
    // and its body is not read: `sink` sees only the bytes of a 2xx reply. Also throws what
    // `get` throws, and what `sink` throws (the transfer stops there).
    virtual HttpReply get_to(const HttpRequest& request, const BodySink& sink) = 0;
    // get_to into a new file at `path` (a file already there is an error, so nothing planted
    // under that name is ever followed); on any failure the file is removed again.
    virtual HttpReply get_to_file(const HttpRequest& request, const std::string& path) = 0;
    // A POST of `body` with exactly the request's headers: no Content-Type or Expect of the
    // client's own (the panel's HTTP/1.0 server never answers "100 Continue"), so a caller names
    // its Content-Type itself. Any status is returned with its body and reason. The request's
    // `timeout` counts sending as well as receiving. Throws what `get` throws.
    virtual HttpReply post(const HttpRequest& request, std::string_view body) = 0;
};

// A status from 200 to 299.
bool is_ok_status(long status);

// The body of a 2xx reply; HttpStatusError for any other status.
const std::string& ok_body(const HttpReply& reply, const std::string& url);

// What get_to_file promises, for the platforms' clients: client.get_to into a file made new at
// `path`, removed again on any failure.
HttpReply get_to_new_file(HttpClient& client, const HttpRequest& request, const std::string& path);
// The same into a new file at `place` (util/file_place.h): a name in a folder the caller holds.
HttpReply get_to_new_file(HttpClient& client, const HttpRequest& request, const FilePlace& place);

// The platform's client (libcurl on Linux, WinHTTP on Windows), never destroyed.
HttpClient& native_http_client();

}  // namespace kestrelink
