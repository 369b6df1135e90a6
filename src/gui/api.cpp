#include "gui/api.h"

#include <cerrno>
#include <optional>

#include "common/panel_port_file.h"
#include "common/window_marker.h"
#include "platform/http_client.h"
#include "util/clock.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/http_client.h"
#include "util/text.h"
#ifdef _WIN32
#include <winerror.h>

#include "util/win32/windows_error.h"
#endif

namespace kestrelink::gui {

namespace {

// Only a number or a text names a port: to_int would also read true as 1.
std::optional<long long> configured_port(const std::string& config_path) {
    try {
        const Json cfg = json_parse(read_own_file(config_path));
        if (!cfg.is_object()) return std::nullopt;
        const Json port = json_member(cfg, "panel_port");
        if (port.is_number()) return to_int(port);
        if (port.is_string()) return to_int(port.get<std::string>());
    } catch (const std::exception&) {
        // Missing, unreadable or no whole number: the default port.
    }
    return std::nullopt;
}

bool is_log_path(const std::string& path) {
    return path == "/api/log" || path.starts_with("/api/log?");
}

HttpRequest request_for(const std::string& url, std::chrono::seconds timeout) {
    HttpRequest r;
    r.url = url;
    r.timeout = clock().scaled(timeout);
    r.deadline = std::chrono::nanoseconds::zero();
    r.max_size = MAX_REPLY;
    r.follow_redirects = false;
    return r;
}

// A wait longer than the time-out, as a socket's own failure: in Windows' number and words there
// (the C runtime has no text for ETIMEDOUT), in the C library's here.
OsError timed_out(const std::string& url) {
#ifdef _WIN32
    return windows_error(WSAETIMEDOUT, url);
#else
    return os_error(ETIMEDOUT, url);
#endif
}

// The exchange itself; a service that cannot be reached is an OS error, as a socket's own, in
// the system's words: "[Errno 111] Connection refused: 'url'", on Windows "[WinError 10061] …".
template <typename F>
HttpReply exchange(const std::string& url, F send) {
    try {
        return send();
    } catch (const TimeoutError&) {
        throw timed_out(url);
    } catch (const HttpTooLargeError& e) {
        throw ValidationError(e.what());
    } catch (const HttpTransportError& e) {
        if (e.system) throw *e.system;
        if (e.os_errno != 0) throw os_error(e.os_errno, url);
        throw OsError(0, e.what());
    }
}

// The service's own words for a refusal: {"error": text}; else what the status says.
std::string refusal_text(const HttpReply& reply, const std::string& url) {
    try {
        const Json answer = json_parse(reply.body);
        const Json error = json_member(answer, "error");
        if (error.is_string()) return error.get<std::string>();
    } catch (const ValidationError&) {
    }
    return HttpStatusError(reply.status, reply.reason, url).what();
}

// config.json first, where this user may read it; else the port the service published beside it
// (on Windows config.json is the service's alone: common/panel_port_file.h).
long long window_port(const std::string& config_path) {
    if (const std::optional<long long> port = configured_port(config_path)) return *port;
    const std::string published = utf8_of(path_from_utf8(config_path).parent_path() / path_from_utf8(PANEL_PORT_FILE));
    return published_panel_port(published).value_or(panel_port_default());
}

}  // namespace

Api::Api(const std::string& config_path) : port_(window_port(config_path)) {}

std::string Api::base() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

Json Api::get(const std::string& path, std::chrono::seconds timeout) const {
    const std::string url = base() + path;
    const HttpReply reply = exchange(url, [&] { return platform::http_client().get(request_for(url, timeout)); });
    const std::string& body = ok_body(reply, url);
    if (is_log_path(path)) return decode_utf8_lossy(body);
    return json_parse(body);
}

Json Api::post(const std::string& path, const Json& obj, std::chrono::seconds timeout) const {
    const std::string url = base() + path;
    HttpRequest request = request_for(url, timeout);
    request.headers = {{"Content-Type", "application/json"}, {std::string(WINDOW_HEADER), std::string(WINDOW_MARKER)}};
    const std::string body = obj.is_null() ? "{}" : json_dump(obj, {.ascii = true});
    const HttpReply reply = exchange(url, [&] { return platform::http_client().post(request, body); });
    if (reply.status >= 400) throw RuntimeError(refusal_text(reply, url));
    return json_parse(reply.body);
}

}  // namespace kestrelink::gui
