// POST endpoints of the panel: the page's forms, the JSON API of the window on this computer and
// the folder requests of other computers.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/allow_list.h"
#include "common/config_keys.h"
#include "common/update_state.h"
#include "common/window_marker.h"
#include "panel/panel.h"
#include "platform/local_users.h"
#include "service/kestrelink.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/log.h"
#include "util/text.h"
#include "util/url.h"

namespace kestrelink {

namespace {

// A request never holds more body than this, whatever it announces.
constexpr size_t BODY_MAX = 65536;

constexpr const char* NOT_WINDOW = "только окно Kestrelink на этом компьютере";

// Content-Length as a decimal integer: absent, empty and negative are 0. Any other text throws,
// which ends the request without a reply.
size_t body_length(const std::optional<std::string>& header) {
    if (!header) return 0;
    std::string_view t = strip_blanks(*header);
    if (t.empty()) return 0;
    bool negative = false;
    if (t.front() == '+' || t.front() == '-') {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (!all_digits(t)) throw ValidationError("Content-Length не число");
    size_t n = 0;
    // Past the bound the exact value no longer matters; it cannot overflow either.
    for (char c : t)
        n = std::min(n * 10 + static_cast<size_t>(c - '0'), BODY_MAX + 1);
    return negative ? 0 : std::min(n, BODY_MAX);
}

// The request object of the JSON API: strict UTF-8, then JSON; an empty body is {}.
Json parse_body(const std::string& body) {
    if (body.empty()) return Json::object();
    if (!is_valid_utf8(body)) throw ValidationError("тело запроса — не UTF-8");
    return json_parse(body);
}

const Json& require(const Json& d, const char* key) {
    if (!d.is_object()) throw TypeError("тело запроса — не объект JSON");
    auto it = d.find(key);
    if (it == d.end()) throw LookupError::key(key);
    return *it;
}

// A present key keeps its value, null included; only an absent one takes the default.
Json value_or(const Json& d, const char* key, Json fallback) {
    if (!d.is_object()) throw TypeError("тело запроса — не объект JSON");
    auto it = d.find(key);
    return it == d.end() ? fallback : *it;
}

std::string text(const Json& v, const char* key) {
    if (!v.is_string()) throw TypeError(std::string("«") + key + "» — не текст");
    return v.get<std::string>();
}

// The kind of a failure as the tables below name it: nlohmann's type_error is a request value of
// the wrong kind too.
std::string_view failure_kind(const std::exception& e) {
    if (dynamic_cast<const Json::type_error*>(&e)) return "TypeError";
    return kind_of(e);
}

struct KindName {
    std::string_view kind;
    std::string_view shown;
};

// The names a 500 reply gives the kinds; every kind not listed shows as "Error".
constexpr KindName SHOWN_KINDS[] = {
    {"PermissionError", "PermissionError"}, {"NotFoundError", "LookupError"}, {"LookupError", "KeyError"},
    {"TimeoutError", "TimeoutError"},       {"OsError", "OSError"},           {"TypeError", "TypeError"},
};

// The kind's name in a 500 reply.
std::string kind_name(const std::exception& e) {
    const std::string_view kind = failure_kind(e);
    for (const KindName& row : SHOWN_KINDS)
        if (row.kind == kind) return std::string(row.shown);
    return "Error";
}

struct KindStatus {
    std::string_view kind;
    int status;
};

// The window's API: what the window can show as the refusal it is, a user without rights on a
// folder included. TimeoutError is no RuntimeError in this program: a test page tool that
// outlived its limit is a 500, like every kind not listed.
constexpr KindStatus API_STATUS[] = {
    {"LookupError", 400}, {"ValidationError", 400}, {"RuntimeError", 400}, {"PermissionError", 403}};

// The folder requests of other computers.
constexpr KindStatus FOLDER_STATUS[] = {
    {"PermissionError", 403}, {"LookupError", 404}, {"NotFoundError", 404}, {"ValidationError", 400}};

int status_of(std::span<const KindStatus> table, const std::exception& e) {
    const std::string_view kind = failure_kind(e);
    for (const KindStatus& row : table)
        if (row.kind == kind) return row.status;
    return 500;
}

}  // namespace

void Panel::do_POST() {
    if (!allowed(ex->peer_ip(), app->cfg)) {
        _send(403, "Доступ запрещён");
        return;
    }
    const size_t length = body_length(ex->request().header("Content-Length"));
    const std::string body = length > 0 ? ex->read_body(length) : std::string();
    const std::string& path = ex->request().path;

    if (path.rfind("/api/", 0) == 0) {
        _api_post(path, body);
        return;
    }

    const Form form = parse_query(decode_utf8_lossy(body));
    if (!_same_origin()) {
        _send(403, "Запрос пришёл с чужой страницы");
        return;
    }
    auto [ok, why] = _can_edit(form);
    if (!ok) {
        _redirect(why, true);
        return;
    }
    const std::string act = query_value(form, "act");
    const std::string name = query_value(form, "printer");
    auto field = [&form](const char* key, const char* fallback) {
        std::string v = query_value(form, key);
        return v.empty() ? std::string(fallback) : v;
    };
    const bool enabled = query_value(form, "enabled") == "1";
    std::string notice;
    bool failed = false;
    try {
        if (act == "save") {
            Json ch = Json::object();
            ch[printer_keys::PORT] = field("port", "0");
            ch[printer_keys::QUEUE] = query_value(form, "queue");
            ch[printer_keys::ENABLED] = enabled;
            ch[printer_keys::TITLE] = query_value(form, "title");
            ch[printer_keys::SPLIT_IDLE_MS] = field("split", "0");
            app->update_printer(name, ch);
            notice = "«" + app->display_name(name) + "» сохранён";
        } else if (act == "test") {
            failed = !app->test_page(name);
            notice = failed ? "Пробная страница не ушла" : "Пробная страница отправлена на «" + name + "»";
        } else if (act == "lpd") {
            app->update_settings(Json{{"lpd_enabled", enabled}});
            notice = "Сохранено";
        } else {
            notice = "Непонятное действие";
            failed = true;
        }
    } catch (const std::exception& e) {
        notice = std::string("Ошибка: ") + e.what();
        failed = true;
    }
    _redirect(notice, failed);
}

void Panel::_api_post(const std::string& path, const std::string& body) {
    if (path == "/api/folders/connect" || path == "/api/folders/disconnect") {
        _folder_remote(path, body);
        return;
    }
    // The Host check keeps out a foreign page whose name was pointed at 127.0.0.1: the browser
    // then sends that name, while the window always names the loopback.
    const auto marker = ex->request().header(WINDOW_HEADER);
    if (!_is_local() || !marker || *marker != WINDOW_MARKER || !_local_host()) {
        _json(403, {{"error", NOT_WINDOW}});
        return;
    }
    int status = 200;
    Json reply = {{"ok", true}};
    // The marker proves only a program on this computer; what it may share depends on who runs it.
    auto caller = [this] {
        const ConnectionEnds& ends = ex->ends();
        return platform::local_users().loopback_user({ends.peer_ip, ends.peer_port}, {ends.local_ip, ends.local_port});
    };
    try {
        const Json d = parse_body(body);
        if (path == "/api/printer") {
            app->update_printer(text(require(d, "name"), "name"), d);
        } else if (path == "/api/settings") {
            app->update_settings(d);
        } else if (path == "/api/test") {
            if (!app->test_page(text(require(d, "name"), "name"))) throw RuntimeError("пробная страница не ушла");
        } else if (path == "/api/update/check") {
            reply = to_json(app->updater.check().get<UpdateState>());
        } else if (path == "/api/update/install") {
            const UpdateState st = app->updater.check().get<UpdateState>();
            if (!st.available.value_or(false))
                throw RuntimeError(st.error && !st.error->empty() ? *st.error : "новой версии нет");
            // The reply goes out at once; the install ends the process when it succeeds.
            app->install_update();
        } else if (path == "/api/folder/add") {
            const std::string share = app->folders.add(
                text(value_or(d, "path", ""), "path"), text(value_or(d, "name", ""), "name"),
                text(value_or(d, "rights", "change"), "rights"), truthy(value_or(d, "use_code", true)), caller().get());
            reply = {{"ok", true}, {"name", share}};
        } else if (path == "/api/folder/update") {
            app->folders.update(text(require(d, "name"), "name"), d, caller().get());
        } else if (path == "/api/folder/remove") {
            app->folders.remove(text(require(d, "name"), "name"), caller().get());
        } else if (path == "/api/folder/revoke") {
            const std::string share = text(require(d, "name"), "name");
            app->folders.revoke(share, text(require(d, "client"), "client"), caller().get());
        } else if (path == "/api/refresh") {
            app->refresh_printers();
            app->reconcile();
        } else {
            status = 404;
            reply = {{"error", "нет такого"}};
        }
    } catch (const std::exception& e) {
        status = status_of(API_STATUS, e);
        reply = {{"error", status == 500 ? kind_name(e) + ": " + e.what() : std::string(e.what())}};
    }
    _json(status, reply);
}

void Panel::_folder_remote(const std::string& path, const std::string& body) {
    const std::string peer = _peer(ex->peer_ip());
    int status = 200;
    Json reply;
    try {
        const Json d = parse_body(body);
        if (path == "/api/folders/connect")
            reply = app->folders.connect(peer, d);
        else
            reply = app->folders.disconnect(peer, d);
    } catch (const std::exception& e) {
        status = status_of(FOLDER_STATUS, e);
        if (status == 500) log_error("Папки: запрос {} от {}: {}", path, peer, e.what());
        reply = {{"error", status == 500 ? std::string("на том компьютере не получилось: ") + e.what() : e.what()}};
    }
    _json(status, reply);
}

}  // namespace kestrelink
