#include "panel/access.h"

#include <algorithm>
#include <cctype>

#include "common/config_read.h"
#include "common/constants.h"
#include "util/text.h"
#include "util/url.h"

namespace kestrelink {

namespace {

// "127.0.0.1", "localhost" or "[::1]", each alone or with ":" and a port number. Host names
// are compared without regard to case.
bool is_loopback_host(std::string_view host) {
    std::string lowered(host);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
        std::string_view h(lowered);
        if (!h.starts_with(name)) continue;
        h.remove_prefix(name.size());
        if (h.empty()) return true;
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

std::pair<bool, std::string> can_edit(const std::string& peer_ip, Config& cfg, const Form& form) {
    if (peer_is_local(peer_ip)) return {true, ""};
    const Json stored = setting(cfg, "admin_password");
    const std::string pw = stored.is_string() ? stored.get<std::string>() : "";
    if (pw.empty())
        return {false,
                "Менять настройки можно только на самом компьютере с принтером (или задайте admin_password в "
                "config.json)."};
    if (query_value(form, "pw") != pw) return {false, "Неверный пароль."};
    return {true, ""};
}

}  // namespace kestrelink
