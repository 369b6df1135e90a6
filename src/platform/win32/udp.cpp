// Not written for Windows yet: every datagram call fails plainly, with a text for the user.
#include "platform/udp.h"
#include "util/win32/not_implemented.h"

namespace kestrelink::platform {

struct UdpSocket::Handle {};

bool is_refusal_report(const OsError&) {
    return false;
}

Datagrams& native_datagrams() {
    not_implemented_on_windows("udp");
}

UdpSocket::UdpSocket() {
    not_implemented_on_windows("udp");
}
UdpSocket::~UdpSocket() = default;
UdpSocket::UdpSocket(UdpSocket&& o) noexcept = default;
UdpSocket& UdpSocket::operator=(UdpSocket&& o) noexcept = default;

void UdpSocket::close() noexcept {
    handle_.reset();
}
native_handle UdpSocket::native() const {
    return NO_NATIVE_HANDLE;
}
void UdpSocket::bind_any(uint16_t) {
    not_implemented_on_windows("udp");
}
uint16_t UdpSocket::port() const {
    not_implemented_on_windows("udp");
}
void UdpSocket::set_broadcast(bool) {
    not_implemented_on_windows("udp");
}
void UdpSocket::set_recv_timeout(std::optional<std::chrono::nanoseconds>) {
    not_implemented_on_windows("udp");
}
size_t UdpSocket::set_recv_buffer(size_t) {
    not_implemented_on_windows("udp");
}
std::optional<Datagram> UdpSocket::receive(size_t) {
    not_implemented_on_windows("udp");
}
void UdpSocket::send_to(std::string_view, const std::string&, uint16_t) {
    not_implemented_on_windows("udp");
}

}  // namespace kestrelink::platform
