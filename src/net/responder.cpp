#include "net/responder.h"

#include <chrono>

#include "platform/udp.h"
#include "util/errors.h"
#include "util/log.h"

namespace kestrelink {
namespace {

// The answer for one sender, or nothing. A failure of get_info costs only this answer: the
// responder must not fall silent for the rest of the service's life.
std::optional<std::string> answer_for(const DiscoveryInfo& get_info, const std::string& ip, bool log) {
    try {
        std::optional<Json> record = get_info(ip);
        if (!record || record->is_null()) return std::nullopt;
        return json_dump(*record);
    } catch (const std::exception& e) {
        if (log) log_error("Обнаружение: {}", e.what());
    } catch (...) {
        if (log) log_error("Обнаружение: неизвестная ошибка");
    }
    return std::nullopt;
}

}  // namespace

void responder(const DiscoveryInfo& get_info, const Event& stop, bool log, int port) {
    std::optional<platform::UdpSocket> sock;
    try {
        sock.emplace();
        sock->bind_any(static_cast<uint16_t>(port));
        sock->set_recv_timeout(clock().scaled(std::chrono::seconds(1)));
    } catch (const OsError& e) {
        if (log) log_error("Порт обнаружения {} не открылся: {}", port, e.what());
        return;
    }
    try {
        sock->set_recv_buffer(RESPONDER_RECV_BUFFER);
    } catch (const OsError&) {
        // The default buffer still answers every probe that is not part of a burst.
    }
    if (log) log_info("Обнаружение слушает UDP {}", port);

    while (!stop.is_set()) {
        std::optional<platform::Datagram> d;
        try {
            d = sock->receive(PROBE_MAX);
        } catch (const OsError&) {
            continue;  // an ICMP report of an earlier answer, or the like: nothing to answer
        }
        if (!d || d->truncated || !d->data.starts_with(PROBE_PREFIX)) continue;
        std::optional<std::string> answer = answer_for(get_info, d->ip, log);
        if (!answer) continue;
        try {
            sock->send_to(*answer, d->ip, d->port);
        } catch (const OsError&) {
            // The sender may be gone; the next probe is answered all the same.
        }
    }
}

}  // namespace kestrelink
