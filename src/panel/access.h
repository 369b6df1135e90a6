#pragma once
// Who may do what on the panel port: checks over one request (and the configuration where a
// setting decides, and the count of wrong passwords), so they are tested without a server. Each
// answers and sends nothing; the endpoints send the refusals.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/config.h"
#include "panel/http_request.h"
#include "util/recent_failures.h"

namespace kestrelink {

// A parsed query or form: pairs in order, a name may repeat (the first value counts).
using Form = std::vector<std::pair<std::string, std::string>>;

// The peer (its address as the dual-stack socket reports it) is this computer: one of
// LOCAL_IPS, compared as text, so another loopback address such as 127.0.0.2 is not.
bool peer_is_local(const std::string& peer_ip);

// The Host header names this computer's loopback (127.0.0.1, localhost or [::1], any port),
// so a foreign site that points its own name at 127.0.0.1 is not taken for this computer.
bool host_is_local(const IncomingRequest& req);

// The page's form came from the panel's own page: the Origin header (or, when that is absent
// or empty, the Referer header) names exactly the Host header's network location. Neither
// header: true.
bool same_origin(const IncomingRequest& req);

// This computer's own user, who edits through the page without a password: a loopback peer whose
// Host names the loopback too. A foreign page that re-pointed its own name at 127.0.0.1 posts
// from the loopback as well, but the browser names that page's site in Host.
bool is_this_computer(const std::string& peer_ip, const IncomingRequest& req);

// Wrong passwords of the page's forms, per source (source_key: an IPv4 address, an IPv6 /64):
// past PASSWORD_GUESSES within PASSWORD_GUESS_WINDOW the source is refused, right password or
// not, until its oldest wrong one leaves the window. PASSWORD_GUESS_PEERS bounds the sources
// remembered; a full book never frees a refused one (RecentFailures).
inline constexpr size_t PASSWORD_GUESSES = 10;
inline constexpr std::chrono::minutes PASSWORD_GUESS_WINDOW{15};
inline constexpr size_t PASSWORD_GUESS_PEERS = 4096;
inline constexpr const char* TOO_MANY_GUESSES = "Слишком много неверных паролей — подождите 15 минут.";

// (ok, why): may the peer of a panel form change settings. This computer always may; another
// peer only with the configuration's admin_password as the form's first "pw", never while that
// password is empty, and not while `wrong_passwords` refuses its source. A wrong password is
// counted there; it and every refusal for too many are logged as a warning naming the peer. The
// password goes into no answer and no log line.
std::pair<bool, std::string> can_edit(const std::string& peer_ip, const IncomingRequest& req, Config& cfg,
                                      const Form& form, RecentFailures& wrong_passwords);

}  // namespace kestrelink
