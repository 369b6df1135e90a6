#include "platform/resolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "util/lasting.h"

namespace kestrelink::platform {

namespace {

class LinuxResolver : public Resolver {
public:
    std::optional<IpAddress> ipv4_of(const std::string& name) override {
        // The C interface would read a name with a NUL inside as a shorter, different name.
        if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        // One socket type, or each address comes back once per type.
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
        std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> hold(found, freeaddrinfo);
        for (const addrinfo* a = found; a; a = a->ai_next) {
            if (a->ai_family != AF_INET || !a->ai_addr || a->ai_addrlen < sizeof(sockaddr_in)) continue;
            const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            IpAddress ip;
            std::memcpy(ip.bytes.data(), &sin->sin_addr, 4);
            return ip;
        }
        return std::nullopt;
    }
};

}  // namespace

Resolver& native_resolver() {
    static Lasting<LinuxResolver> r;
    return r.get();
}

}  // namespace kestrelink::platform
