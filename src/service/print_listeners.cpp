#include "service/print_listeners.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

#include "net/accept_loop.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/log.h"
#include "util/text.h"

namespace kestrelink {

namespace {

// The listener on `port`, or none once `failed` has logged the error's text: a port that does
// not open is skipped, not fatal.
template <typename Failed>
std::shared_ptr<platform::Listener> listen_or_log(int port, Failed&& failed) {
    try {
        return _listen(port);
    } catch (const OsError& e) {
        failed(e.what());
        return nullptr;
    }
}

}  // namespace

int port_of(const Json& setting) {
    return static_cast<int>(std::clamp<long long>(to_int_saturating(setting), INT_MIN, INT_MAX));
}

std::shared_ptr<platform::Listener> _listen(int port) {
    // A port outside the range would otherwise wrap around to some unrelated port.
    if (port < 0 || port > 65535) throw os_error(EINVAL, std::to_string(port));
    return std::make_shared<platform::Listener>(static_cast<uint16_t>(port), LISTEN_BACKLOG);
}

PrintListeners::PrintListeners(StartRaw start_raw, StartLpd start_lpd)
    : start_raw_(std::move(start_raw)), start_lpd_(std::move(start_lpd)) {}

void PrintListeners::reconcile(const std::function<Wanted()>& wanted) {
    std::lock_guard serial(reconcile_lock_);
    const Wanted want = wanted();
    auto wanted_port = [&](const std::string& name) -> std::optional<int> {
        for (auto& [n, p] : want.raw)
            if (n == name) return p;
        return std::nullopt;
    };

    // Every unwanted listener is closed before any is opened, so two printers that swap ports
    // never find their new port still taken by the other.
    const auto registered = raw_listeners_;
    for (auto& [name, entry] : registered) {
        auto& [port, srv] = entry;
        if (wanted_port(name) == port) continue;
        srv->close();  // also wakes its accept loop, which then ends
        raw_listeners_.erase(name);
        log_info("Закрыл порт {} («{}»)", port, name);
    }

    for (const auto& wanted_raw : want.raw) {
        const std::string& name = wanted_raw.first;
        const int port = wanted_raw.second;
        if (raw_listeners_.count(name)) continue;
        auto srv = listen_or_log(
            port, [&](const char* error) { log_error("Порт {} для «{}» не открылся: {}", port, name, error); });
        if (!srv) continue;
        start_raw_(name, port, srv);
        raw_listeners_[name] = {port, srv};
        log_info("«{}» доступен по сети: порт {} (RAW/JetDirect)", name, port);
    }

    if (want.lpd && !lpd_sock_) {
        // An open LPD listener stays on its port until LPD is switched off; only a closed one
        // reads the port setting.
        const int port = port_of(want.lpd_port);
        auto srv = listen_or_log(port, [&](const char* error) {
            log_error("LPD-порт {} не открылся: {}", json_text(want.lpd_port), error);
        });
        if (!srv) return;
        start_lpd_(srv);
        lpd_sock_ = srv;
        lpd_port_ = port;
        log_info("LPD слушает порт {}", json_text(want.lpd_port));
    } else if (!want.lpd && lpd_sock_) {
        lpd_sock_->close();
        lpd_sock_.reset();
        lpd_port_ = 0;
        log_info("LPD выключен");
    }
}

PrintListeners::Snapshot PrintListeners::snapshot() const {
    // The map and the LPD socket change under the reconcile lock; a reader that walked them
    // unguarded could meet a map in the middle of a change. The lock is held only for the copy
    // and never while the configuration lock is held (reconciliation takes them the other way
    // round).
    std::lock_guard hold(reconcile_lock_);
    Snapshot s;
    for (const auto& [name, entry] : raw_listeners_)
        s.raw.emplace(name, entry.first);
    s.lpd = lpd_sock_ != nullptr;
    s.lpd_port = lpd_port_;
    return s;
}

void PrintListeners::close_all() noexcept {
    std::lock_guard hold(reconcile_lock_);
    for (auto& [name, entry] : raw_listeners_)
        if (entry.second) entry.second->close();
    if (lpd_sock_) lpd_sock_->close();
}

}  // namespace kestrelink
