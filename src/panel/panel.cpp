/*
 * Answers the panel's GET requests and supplies the reply framing that the form and JSON endpoints
 * share. The handler keeps one count of wrong passwords and builds a Panel for each request;
 * handle() has to store the exchange first, since the other methods reach the request and the
 * connection through it. do_GET checks the caller's address, then picks an endpoint by exact path;
 * status and log also need a local caller with a local Host. A driver package is streamed piece by
 * piece to the exchange, with its length taken from the already open file.
 */
#include "panel/panel.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>

#include "common/allow_list.h"
#include "common/config_read.h"
#include "common/constants.h"
#include "platform/machine.h"
#include "service/kestrelink.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/log.h"
#include "util/text.h"
#include "util/url.h"

namespace kestrelink {

namespace {

constexpr const char* NOT_LOCAL = "только с этого компьютера";
constexpr size_t DRIVER_PIECE = 65536;
constexpr long long LOG_LINES_DEFAULT = 300;
constexpr long long LOG_LINES_MAX = 5000;

// The `lines` of GET /api/log: a decimal whole number, capped at the maximum. to_int refuses a
// number too big for a machine word, yet it is still a count: capped, only its sign matters.
// Other text throws ValidationError.
long long log_lines(const std::string& text) {
    if (text.empty()) return LOG_LINES_DEFAULT;
    try {
        // The cap works from above only: 10000 becomes 5000, while a negative number that fits is
        // returned unchanged.
        return std::min(to_int(text), LOG_LINES_MAX);
    } catch (const ValidationError&) {
        std::string t = strip(text);
        std::string_view digits(t);
        bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
        // The largest signed 64-bit value has 19 digits, so shorter text cannot have failed by
        // overflow and its error is passed on. Twenty nines give 5000; the same with a minus gives
        // 0.
        if (digits.size() < 19 || !all_digits(digits)) throw;
        return negative ? 0 : LOG_LINES_MAX;
    }
}

}  // namespace

Panel::Panel(Kestrelink* app, RecentFailures& wrong_passwords) : app(app), wrong_passwords(wrong_passwords) {}

HttpHandler Panel::handler(Kestrelink* app) {
    // The lambda holds a shared pointer, so copies of the handler use the same counter, which
    // lives until the last copy is gone. `app` is a bare pointer and must outlive them.
    auto wrong_passwords =
        std::make_shared<RecentFailures>(PASSWORD_GUESSES, PASSWORD_GUESS_WINDOW, PASSWORD_GUESS_PEERS);
    return [app, wrong_passwords](HttpExchange& ex) { Panel(app, *wrong_passwords).handle(ex); };
}

void Panel::handle(HttpExchange& exchange) {
    ex = &exchange;
    if (ex->request().method == "POST")
        do_POST();
    else
        do_GET();
}

void Panel::_send(int code, const std::string& body, const std::string& ctype) {
    ex->send_response(code);
    ex->send_header("Content-Type", ctype);
    // size() counts bytes, as Content-Length requires; Cyrillic text in UTF-8 has more bytes than
    // characters.
    ex->send_header("Content-Length", std::to_string(body.size()));
    ex->send_header("Cache-Control", "no-store");
    ex->end_headers();
    ex->write(body);
}

void Panel::_json(int code, const Json& obj) {
    _send(code, json_dump(obj), "application/json; charset=utf-8");
}

void Panel::_redirect(const std::string& msg, bool err) {
    // After a 303 the browser fetches the page with GET, so reloading it does not submit the form
    // again.
    ex->send_response(303);
    // The notice travels in the query, hence the encoding. Without an error `err` is sent empty,
    // and do_GET takes nothing but "1" for an error.
    ex->send_header("Location", "/?" + form_encode({{"msg", msg}, {"err", err ? "1" : ""}}));
    ex->end_headers();
}

bool Panel::_is_local() const {
    return peer_is_local(ex->peer_ip());
}

bool Panel::_local_host() const {
    return host_is_local(ex->request());
}

bool Panel::_same_origin() const {
    return same_origin(ex->request());
}

std::pair<bool, std::string> Panel::_can_edit(const Form& form) const {
    return can_edit(ex->peer_ip(), ex->request(), app->cfg, form, wrong_passwords);
}

void Panel::do_GET() {
    if (!allowed(ex->peer_ip(), app->cfg)) {
        _send(403, "Доступ запрещён");
        return;
    }
    const std::string& path = ex->request().path;
    Form q = parse_query(ex->request().query);

    if (path == "/api/printers") {
        Json reply = Json::object();
        reply["host"] = platform::machine().host_name();
        reply["host_id"] = app->host_id();
        reply["version"] = VERSION;
        reply["printers"] = app->shared_printers();
        reply["folders"] = app->folders.public_list();
        _json(200, reply);
    } else if (path == "/api/driver") {
        _driver(query_value(q, "name"));
    } else if (path == "/api/status") {
        if (!_is_local() || !_local_host()) {
            _json(403, {{"error", NOT_LOCAL}});
            return;
        }
        _json(200, app->status());
    } else if (path == "/api/log") {
        if (!_is_local() || !_local_host()) {
            _json(403, {{"error", NOT_LOCAL}});
            return;
        }
        // Text that is no number throws here, before any part of the reply is sent.
        long long n = log_lines(query_value(q, "lines"));
        _send(200, app->data.tail_file(LOG_FILE, n), "text/plain; charset=utf-8");
    } else if (path != "/") {
        _send(404, "Нет такой страницы");
    } else {
        _send(200, _page(query_value(q, "msg"), query_value(q, "err") == "1"));
    }
}

void Panel::_driver(const std::string& name) {
    if (!setting_flag(app->cfg, "share_drivers")) {
        _json(403, {{"error", "раздача драйверов выключена"}});
        return;
    }
    // The requested name must match a driver of a printer shared right now, so the request cannot
    // pick any other package. Entries without a textual driver are skipped.
    std::set<std::string> offered;
    for (const Json& p : app->shared_printers())
        if (p.contains("driver") && p["driver"].is_string()) offered.insert(p["driver"].get<std::string>());
    if (!offered.count(name)) {
        _json(404, {{"error", "такой драйвер здесь не раздаётся"}});
        return;
    }
    DriverPackage package;
    try {
        package = app->driver_package(name);
    } catch (const std::exception& e) {
        _json(404, {{"error", e.what()}});
        return;
    }
    // The file the package folder's keeper opened and measured, never the path opened again: a
    // package that vanished, or anything but the service's own at its name, ends the request
    // without a reply.
    const std::string& zip_path = package.path;
    const std::string& inf = package.inf;
    if (!package.zip) throw RuntimeError("пакет драйвера не открылся: " + zip_path);
    // Borrowed from `package`, which therefore has to stay alive until the loop ends.
    std::FILE* const in = package.zip->file.get();
    const unsigned long long size = package.zip->size;
    ex->send_response(200);
    ex->send_header("Content-Type", "application/zip");
    ex->send_header("Content-Length", std::to_string(size));
    ex->send_header("X-Inf", percent_encode(inf));
    ex->end_headers();
    std::string piece(DRIVER_PIECE, '\0');
    uintmax_t sent = 0;
    while (sent < size) {
        // Asking for no more than `size - sent` keeps the body within the announced Content-Length
        // even if the file has grown. With 150000 bytes and full reads the pieces are 65536, 65536
        // and 18928. A result of 0 means end of file or a read error; the check after the loop
        // catches both.
        auto got = std::fread(piece.data(), 1, std::min<uintmax_t>(piece.size(), size - sent), in);
        if (got == 0) break;
        ex->write(std::string_view(piece.data(), got));
        sent += got;
    }
    // A package cut short (changed or read badly meanwhile) is no delivery: the connection ends
    // short of its Content-Length, so the peer sees the failure, and nothing is logged as given.
    if (sent != size) throw RuntimeError("пакет драйвера прочитан не целиком: " + zip_path);
    log_info("Пакет драйвера «{}» отдан на {}", name, _peer(ex->peer_ip()));
}

}  // namespace kestrelink
