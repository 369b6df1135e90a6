// Adapters from getifaddrs and /sys/class/net, routes from /proc/net/route (the main table).
#include "platform/adapters.h"

// glibc's <net/if.h> must come before the kernel headers, which then leave its types alone.
#include <net/if.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/if_arp.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <sstream>

#include "platform/linux/fd.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/lasting.h"

namespace kestrelink::platform {
namespace {

// Windows interface types (IfType) of the kinds Linux hardware types map to.
constexpr uint32_t IF_TYPE_OTHER = 1;
constexpr uint32_t IF_TYPE_ETHERNET_CSMACD = 6;
constexpr uint32_t IF_TYPE_PPP = 23;
constexpr uint32_t IF_TYPE_SOFTWARE_LOOPBACK = 24;
constexpr uint32_t IF_TYPE_TUNNEL = 131;

// "" when the file cannot be read: the kernel leaves out what a device does not have.
std::string read_first_line(const std::string& path) {
    try {
        const std::string text = read_file(path);
        return text.substr(0, text.find('\n'));
    } catch (const OsError&) {
        return {};
    }
}

uint32_t windows_if_type(const std::string& ifname) {
    const std::string text = read_first_line("/sys/class/net/" + ifname + "/type");
    long arphrd = -1;
    try {
        arphrd = std::stol(text);
    } catch (const std::exception&) {
        return IF_TYPE_OTHER;
    }
    switch (arphrd) {
        case ARPHRD_ETHER:
            return IF_TYPE_ETHERNET_CSMACD;
        case ARPHRD_LOOPBACK:
            return IF_TYPE_SOFTWARE_LOOPBACK;
        case ARPHRD_PPP:
            return IF_TYPE_PPP;
        // tun and WireGuard devices carry no link layer; the rest are IP-in-IP/GRE tunnels.
        case ARPHRD_NONE:
        case ARPHRD_TUNNEL:
        case ARPHRD_TUNNEL6:
        case ARPHRD_SIT:
        case ARPHRD_IPGRE:
        case ARPHRD_IP6GRE:
            return IF_TYPE_TUNNEL;
        default:
            return IF_TYPE_OTHER;
    }
}

// Linux has no adapter description; the administrator's alias, else the driver's name ("veth",
// "tun", "wireguard", "e1000e"), comes closest and lets the VPN names be recognised.
std::string describe(int sock, const std::string& ifname) {
    std::string alias = read_first_line("/sys/class/net/" + ifname + "/ifalias");
    if (!alias.empty()) return alias;
    if (sock < 0 || ifname.size() >= IFNAMSIZ) return {};
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq req{};
    std::memcpy(req.ifr_name, ifname.data(), ifname.size());
    req.ifr_data = reinterpret_cast<char*>(&info);
    if (ioctl(sock, SIOCETHTOOL, &req) != 0) return {};
    return std::string(info.driver, strnlen(info.driver, sizeof info.driver));
}

Ipv4Bytes bytes_of(const sockaddr* sa) {
    Ipv4Bytes b{};
    std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
    return b;
}

struct IfaddrsFree {
    void operator()(ifaddrs* p) const { freeifaddrs(p); }
};

std::vector<std::string> route_rows() {
    std::istringstream in(read_file("/proc/net/route"));
    std::vector<std::string> rows;
    std::string line;
    std::getline(in, line);  // column titles
    while (std::getline(in, line))
        if (line.find_first_not_of(" \t") != std::string::npos) rows.push_back(line);
    return rows;
}

bool parse_hex(const std::string& text, uint32_t& value) {
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value, 16);
    return ec == std::errc() && p == end;
}

class LinuxAdapters : public AdaptersSource {
public:
    std::vector<Adapter> read_adapters() override {
        ifaddrs* raw = nullptr;
        if (getifaddrs(&raw) != 0) throw os_error(errno);
        std::unique_ptr<ifaddrs, IfaddrsFree> list(raw);
        const Fd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));

        std::vector<Adapter> out;
        for (ifaddrs* it = list.get(); it; it = it->ifa_next) {
            // IPv4 addresses with a label ("eth0:1") belong to the device before the colon.
            std::string ifname(it->ifa_name);
            ifname = ifname.substr(0, ifname.find(':'));
            Adapter* a = nullptr;
            for (auto& known : out)
                if (known.name == ifname) a = &known;
            if (!a) {
                Adapter fresh;
                fresh.index = if_nametoindex(ifname.c_str());
                fresh.name = ifname;
                fresh.description = describe(sock.get(), ifname);
                fresh.type = windows_if_type(ifname);
                // IFF_RUNNING is the kernel's operational state (up, or unknown for devices
                // that do not report one); IFF_UP alone is only the administrator's wish.
                fresh.up = (it->ifa_flags & IFF_UP) && (it->ifa_flags & IFF_RUNNING);
                fresh.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
                out.push_back(std::move(fresh));
                a = &out.back();
            }
            if (it->ifa_addr && it->ifa_addr->sa_family == AF_INET) {
                int prefix = 0;
                if (it->ifa_netmask) {
                    uint32_t mask;
                    std::memcpy(&mask, &reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr, 4);
                    prefix = std::popcount(mask);
                }
                a->addresses.push_back({bytes_of(it->ifa_addr), prefix});
            }
        }
        return out;
    }

    size_t route_count() override { return route_rows().size(); }

    std::vector<Route> read_routes(size_t capacity) override {
        const auto rows = route_rows();
        if (rows.size() > capacity) throw os_error(ENOBUFS);
        std::vector<Route> out;
        for (const auto& row : rows) {
            std::istringstream fields(row);
            std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
            if (!(fields >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
            // The kernel prints each address as the native-endian number of its network-order
            // bytes, so copying the number back restores the bytes.
            uint32_t d = 0, m = 0;
            if (!parse_hex(dest, d) || !parse_hex(mask, m)) continue;
            Route r;
            std::memcpy(r.dest.data(), &d, 4);
            std::memcpy(r.mask.data(), &m, 4);
            r.index = if_nametoindex(iface.c_str());
            out.push_back(r);
        }
        return out;
    }
};

}  // namespace

AdaptersSource& native_adapters_source() {
    static Lasting<LinuxAdapters> source;
    return source.get();
}

}  // namespace kestrelink::platform
