/*
 * Judges a panel request by its peer address, its Host, Origin and Referer headers and, for an
 * edit, the form's password. The address and Host checks together make the test for this computer,
 * which can_edit tries first; only when that fails does it look at the stored password and the
 * failure count. Nothing is kept here between calls: the count lives in the object the caller
 * passes in.
 */
#include "panel/access.h"

#include <algorithm>
#include <cctype>

#include "common/config_read.h"
#include "common/constants.h"
#include "net/accept_loop.h"
#include "util/ip.h"
#include "util/log.h"
#include "util/text.h"
#include "util/url.h"

namespace kestrelink {

namespace {

// "127.0.0.1", "localhost" or "[::1]", each alone or with ":" and a port number. Host names
// are compared without regard to case.
bool is_loopback_host(std::string_view host) {
    std::string lowered(host);
    // The lambda takes unsigned char because std::tolower is undefined for a negative char, which
    // a byte above 0x7f may be.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
        std::string_view h(lowered);
        if (!h.starts_with(name)) continue;
        h.remove_prefix(name.size());
        if (h.empty()) return true;
        // The rest must be a colon and one to five digits: "localhost:8080" leaves ":8080" and
        // passes, while "localhost:" and "localhost.example" fail.
        if (h.front() == ':' && h.size() >= 2 && h.size() <= 6 && all_digits(h.substr(1))) return true;
    }
    return false;
}

}  // namespace

bool peer_is_local(const std::string& peer_ip) {
    return is_local_ip(peer_ip);
}

bool host_is_local(const IncomingRequest& req) {
    auto host = req.header("Host");
    return host && is_loopback_host(*host);
}

bool same_origin(const IncomingRequest& req) {
    std::string src = req.header("Origin").value_or("");
    if (src.empty()) src = req.header("Referer").value_or("");
    if (src.empty()) return true;
    return url_netloc(src) == req.header("Host").value_or("");
}

bool is_this_computer(const std::string& peer_ip, const IncomingRequest& req) {
    return peer_is_local(peer_ip) && host_is_local(req);
}

std::pair<bool, std::string> can_edit(const std::string& peer_ip, const IncomingRequest& req, Config& cfg,
                                      const Form& form, RecentFailures& wrong_passwords) {
    if (is_this_computer(peer_ip, req)) return {true, ""};
    // A value that is not a string, such as the number 1234, counts as no password, so other peers
    // stay refused.
    const Json stored = setting(cfg, "admin_password");
    const std::string pw = stored.is_string() ? stored.get<std::string>() : "";
    if (pw.empty())
        return {false,
                "Менять настройки можно только на самом компьютере с принтером (или задайте admin_password в "
                "config.json)."};
    // A refused guesser learns nothing, not even from the right password.
    const std::string peer = _peer(peer_ip);
    const bool right = query_value(form, "pw") == pw;
    // Must come before the test of `right`, so that a refused source gets the same answer either
    // way. The second argument marks a failure, hence the negation.
    if (!wrong_passwords.attempt(source_key(peer_ip), !right)) {
        log_warning("Панель: слишком много неверных паролей с {} — изменение отклонено", peer);
        return {false, TOO_MANY_GUESSES};
    }
    if (!right) {
        log_warning("Панель: неверный пароль с {}", peer);
        return {false, "Неверный пароль."};
    }
    return {true, ""};
}

}  // namespace kestrelink
