// Adapters from GetAdaptersAddresses, routes from GetIpForwardTable2, in the system's own
// numbering and names.
#include "platform/adapters.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, which it needs.
#include <iphlpapi.h>
#include <netioapi.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>

#include "util/ip.h"
#include "util/lasting.h"
#include "util/win32/wide.h"
#include "util/win32/windows_error.h"

namespace kestrelink::platform {
namespace {

// Enough for the adapters of an ordinary computer at the first call.
constexpr ULONG FIRST_SIZE = 32768;
// The table may grow between a call that names the size it needs and the next one; a table
// that keeps growing is given up on.
constexpr int SIZE_TRIES = 4;
constexpr ULONG ADAPTER_FLAGS =
    GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_INCLUDE_PREFIX;

// The records of the table hold pointers, so its buffer keeps their alignment.
using AdapterBuffer = std::unique_ptr<ULONGLONG[]>;

// The adapter table in a buffer of its own; null when the system has no IPv4 adapters at all.
AdapterBuffer adapter_table() {
    ULONG size = FIRST_SIZE;
    for (int tries = 1;; ++tries) {
        AdapterBuffer buffer = std::make_unique<ULONGLONG[]>(size / sizeof(ULONGLONG) + 1);
        const ULONG rc = GetAdaptersAddresses(AF_INET, ADAPTER_FLAGS, nullptr,
                                              reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
        if (rc == ERROR_SUCCESS) return buffer;
        if (rc == ERROR_NO_DATA) return nullptr;
        // On overflow the system has named the size it needs in `size`.
        if (rc != ERROR_BUFFER_OVERFLOW || tries == SIZE_TRIES) throw windows_error(rc, "GetAdaptersAddresses");
    }
}

std::optional<std::string> text_of(const wchar_t* wide) {
    if (!wide) return std::nullopt;
    return utf8_of_utf16(wide);
}

// The family and the address lie in the first eight bytes of a sockaddr_in.
constexpr int IPV4_ADDRESS_END = offsetof(sockaddr_in, sin_addr) + 4;

void add_addresses(const IP_ADAPTER_UNICAST_ADDRESS* first, Adapter& a) {
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = first; u; u = u->Next) {
        const SOCKET_ADDRESS& sa = u->Address;
        if (!sa.lpSockaddr || sa.iSockaddrLength < IPV4_ADDRESS_END || sa.lpSockaddr->sa_family != AF_INET) continue;
        AdapterAddress address;
        std::memcpy(address.ip.data(), &reinterpret_cast<const sockaddr_in*>(sa.lpSockaddr)->sin_addr, 4);
        address.prefix = u->OnLinkPrefixLength;
        a.addresses.push_back(address);
    }
}

Adapter adapter_of(const IP_ADAPTER_ADDRESSES& record) {
    Adapter a;
    a.index = record.IfIndex;
    a.name = text_of(record.FriendlyName);
    a.description = text_of(record.Description);
    a.type = record.IfType;
    a.up = record.OperStatus == IfOperStatusUp;
    a.loopback = record.IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    add_addresses(record.FirstUnicastAddress, a);
    return a;
}

struct MibTableFree {
    void operator()(MIB_IPFORWARD_TABLE2* table) const { FreeMibTable(table); }
};
using ForwardTable = std::unique_ptr<MIB_IPFORWARD_TABLE2, MibTableFree>;

// The IPv4 route table; null when it has no rows.
ForwardTable forward_table() {
    MIB_IPFORWARD_TABLE2* raw = nullptr;
    const NETIO_STATUS rc = GetIpForwardTable2(AF_INET, &raw);
    ForwardTable table(raw);
    if (rc == ERROR_NOT_FOUND) return nullptr;
    if (rc != NO_ERROR) throw windows_error(rc, "GetIpForwardTable2");
    return table;
}

size_t rows_of(const ForwardTable& table) {
    return table ? table->NumEntries : 0;
}

// The mask of a prefix length, in network order.
Ipv4Bytes mask_of(int prefix) {
    IpAddress all_ones;
    all_ones.bytes.fill(0xFF);
    const IpAddress mask = network_of(all_ones, prefix).address;
    Ipv4Bytes out;
    std::memcpy(out.data(), mask.bytes.data(), 4);
    return out;
}

class WindowsAdapters : public AdaptersSource {
public:
    std::vector<Adapter> read_adapters() override {
        const AdapterBuffer table = adapter_table();
        std::vector<Adapter> out;
        if (!table) return out;
        for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(table.get()); a; a = a->Next)
            out.push_back(adapter_of(*a));
        return out;
    }

    size_t route_count() override { return rows_of(forward_table()); }

    std::vector<Route> read_routes(size_t capacity) override {
        const ForwardTable table = forward_table();
        const size_t rows = rows_of(table);
        if (rows > capacity) throw windows_error(ERROR_INSUFFICIENT_BUFFER, "GetIpForwardTable2");
        std::vector<Route> out;
        out.reserve(rows);
        for (size_t i = 0; i < rows; ++i) {
            const MIB_IPFORWARD_ROW2& row = table->Table[i];
            const IP_ADDRESS_PREFIX& dest = row.DestinationPrefix;
            if (dest.Prefix.si_family != AF_INET || dest.PrefixLength > 32) continue;
            Route r;
            std::memcpy(r.dest.data(), &dest.Prefix.Ipv4.sin_addr, 4);
            r.mask = mask_of(dest.PrefixLength);
            r.index = row.InterfaceIndex;
            out.push_back(r);
        }
        return out;
    }
};

}  // namespace

AdaptersSource& native_adapters_source() {
    static Lasting<WindowsAdapters> source;
    return source.get();
}

}  // namespace kestrelink::platform
