// Not written for Windows yet: every socket call fails plainly, with a text for the user.
#include "platform/sockets.h"
#include "util/win32/not_implemented.h"

namespace kestrelink::platform {

struct Socket::Handle {};
struct Listener::Handles {};

Socket::Socket() = default;
Socket Socket::from_native(native_handle) {
    not_implemented_on_windows("sockets");
}
Socket::~Socket() = default;
Socket::Socket(Socket&& o) noexcept = default;
Socket& Socket::operator=(Socket&& o) noexcept = default;

native_handle Socket::native() const {
    return NO_NATIVE_HANDLE;
}
void Socket::set_recv_timeout(std::optional<std::chrono::nanoseconds>) {
    not_implemented_on_windows("sockets");
}
void Socket::set_send_timeout(std::optional<std::chrono::nanoseconds>) {
    not_implemented_on_windows("sockets");
}
size_t Socket::recv(char*, size_t) {
    not_implemented_on_windows("sockets");
}
void Socket::send_all(std::string_view) {
    not_implemented_on_windows("sockets");
}
size_t Socket::unread() const noexcept {
    return 0;
}
void Socket::shutdown_send() noexcept {}
void Socket::close() noexcept {
    handle_.reset();
}

Listener::Listener(uint16_t, int) {
    not_implemented_on_windows("sockets");
}
Listener::~Listener() = default;
std::optional<Accepted> Listener::accept(std::optional<std::chrono::nanoseconds>) {
    not_implemented_on_windows("sockets");
}
void Listener::close() noexcept {
    closed_ = true;
}

Socket connect_tcp(const std::string&, uint16_t, std::optional<std::chrono::nanoseconds>) {
    not_implemented_on_windows("sockets");
}

}  // namespace kestrelink::platform
