// Names resolved by GetAddrInfoW, as every Windows program resolves them.
#include "platform/resolver.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <memory>

#include "platform/win32/winsock.h"
#include "util/errors.h"
#include "util/lasting.h"
#include "util/win32/wide.h"

namespace kestrelink::platform {

namespace {

struct AddrInfoFree {
    void operator()(ADDRINFOW* list) const { FreeAddrInfoW(list); }
};

class WindowsResolver : public Resolver {
public:
    std::optional<IpAddress> ipv4_of(const std::string& name) override {
        // Windows answers the empty name with this computer's own addresses, and the wide
        // interface would read a name with a NUL inside as a shorter, different name.
        if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
        std::wstring wide;
        if (!to_utf16(name, wide)) return std::nullopt;
        try {
            winsock_ready();
        } catch (const OsError&) {
            return std::nullopt;
        }
        ADDRINFOW hints{};
        hints.ai_family = AF_INET;
        // One socket type, or each address comes back once per type.
        hints.ai_socktype = SOCK_DGRAM;
        ADDRINFOW* found = nullptr;
        if (GetAddrInfoW(wide.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
        const std::unique_ptr<ADDRINFOW, AddrInfoFree> hold(found);
        for (const ADDRINFOW* a = found; a; a = a->ai_next) {
            if (a->ai_family != AF_INET || !a->ai_addr || a->ai_addrlen < sizeof(sockaddr_in)) continue;
            IpAddress ip;
            std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, 4);
            return ip;
        }
        return std::nullopt;
    }
};

}  // namespace

Resolver& native_resolver() {
    static Lasting<WindowsResolver> r;
    return r.get();
}

}  // namespace kestrelink::platform
