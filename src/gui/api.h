#pragma once
// The window's client of the service's local JSON API: the panel port on 127.0.0.1 of this
// computer, read once from the service's config.json or what the service published. Every call opens and closes a
// connection of its own, so any thread may call at any time; nothing changes after construction.
//
//   const Api api;                                       // port from CONFIG_PATH(), else 8100
//   const Json st = api.get("/api/status");              // JSON of the reply
//   const Json log = api.get("/api/log?lines=400");      // the service log as a JSON text
//   api.post("/api/settings", {{"discovery", true}});    // {"ok": true}
//
// What the calls throw:
// - OsError: no connection, a broken one, or a wait for data longer than the time-out (the
//   service does not answer), in the system's words and naming the URL: "[Errno 111] Connection
//   refused: 'http://127.0.0.1:8100/api/status'", on Windows "[WinError 10061] …" with Windows'
//   own message;
// - get: HttpStatusError for an error status; ValidationError for a reply that is no strict
//   UTF-8 JSON (or longer than MAX_REPLY);
// - post: RuntimeError for an error status, with the service's own {"error": text} as its text
//   (else the status code and reason phrase); ValidationError for a success reply that is no JSON.
// The time-out bounds the connection and each wait for data, scaled by the program's clock; no
// limit is put on the whole exchange, since an update's installation may take minutes.
#include <chrono>
#include <string>

#include "common/constants.h"
#include "util/json.h"

namespace kestrelink::gui {

// The longest reply read from the service.
inline constexpr size_t MAX_REPLY = 16 << 20;

class Api {
public:
    // The port is `panel_port` of the JSON object in `config_path` (a number loses its fraction,
    // a text counts when it is a decimal whole number with blanks and a sign allowed); where that
    // cannot be read (on Windows only the program's roles may read config.json), the port the
    // service published beside it (common/panel_port_file.h); else the service's default panel
    // port. No range check: a port outside
    // 1-65535 makes every request fail.
    explicit Api(const std::string& config_path = CONFIG_PATH());
    virtual ~Api() = default;
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    long long port() const { return port_; }
    // "http://127.0.0.1:" and the port: the service answers its local-only requests only for
    // a Host that names this computer's loopback.
    std::string base() const;

    // The reply to a GET of `path` (starting with "/"): parsed JSON, or for "/api/log" and
    // "/api/log?..." the text with invalid UTF-8 as U+FFFD.
    virtual Json get(const std::string& path, std::chrono::seconds timeout = std::chrono::seconds(5)) const;

    // How long a POST waits for its reply unless its request needs longer.
    static constexpr std::chrono::seconds POST_TIMEOUT{30};

    // A POST of `obj` (null: "{}") as ASCII JSON with the window's marker header; the parsed
    // success reply.
    virtual Json post(const std::string& path, const Json& obj = nullptr,
                      std::chrono::seconds timeout = POST_TIMEOUT) const;

private:
    long long port_;
};

}  // namespace kestrelink::gui
