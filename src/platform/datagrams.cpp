// The platform's own datagram sockets and the reading of their harmless failures, the same on
// every system: Winsock's numbers reach callers as errno values too.
#include <cerrno>
#include <memory>

#include "platform/udp.h"
#include "util/lasting.h"

namespace kestrelink::platform {

namespace {

class NativeDatagrams : public Datagrams {
public:
    std::unique_ptr<DatagramSocket> open() override { return std::make_unique<UdpSocket>(); }
};

}  // namespace

// Linux reports the ICMP port-unreachable of an earlier datagram as a refusal, or as a reset;
// Windows as a connection reset at the next receive.
bool is_refusal_report(const OsError& e) {
    return e.code == ECONNREFUSED || e.code == ECONNRESET;
}

Datagrams& native_datagrams() {
    static Lasting<NativeDatagrams> d;
    return d.get();
}

}  // namespace kestrelink::platform
