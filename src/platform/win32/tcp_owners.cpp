#include "platform/win32/tcp_owners.h"

// clang-format off
#include <winsock2.h>
#include <iphlpapi.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kestrelink::platform {

namespace {

// The tables grow while they are read; past this many tries they count as unreadable.
constexpr int TABLE_TRIES = 8;
// Room for the rows that may come between asking for the size and reading.
constexpr DWORD TABLE_SLACK = 4096;

// A port as a row holds it: in network byte order in the first two bytes of the value.
uint16_t row_port(DWORD value) {
    unsigned char b[sizeof value];
    std::memcpy(b, &value, sizeof value);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

IpAddress v4_of(DWORD value) {
    IpAddress ip;
    std::memcpy(ip.bytes.data(), &value, 4);
    return ip;
}

IpAddress v6_of(const UCHAR (&bytes)[16]) {
    IpAddress ip;
    ip.v6 = true;
    std::memcpy(ip.bytes.data(), bytes, 16);
    return unmap(ip);
}

// One table of the family `family`, whole; empty when it cannot be read.
std::vector<char> table_bytes(ULONG family) {
    std::vector<char> buf;
    DWORD size = 0;
    for (int tries = 0; tries < TABLE_TRIES; ++tries) {
        const DWORD rc =
            GetExtendedTcpTable(buf.empty() ? nullptr : buf.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
        if (rc == NO_ERROR && !buf.empty()) return buf;
        if (rc != NO_ERROR && rc != ERROR_INSUFFICIENT_BUFFER) break;
        buf.assign(size + TABLE_SLACK, 0);
        size = static_cast<DWORD>(buf.size());
    }
    return {};
}

// The rows of one table, appended to `out`; false when the table was not read.
template <class Table, class Convert>
bool append_rows(ULONG family, Convert convert, std::vector<TcpRow>& out) {
    const std::vector<char> buf = table_bytes(family);
    if (buf.size() < offsetof(Table, table)) return false;
    const auto* table = reinterpret_cast<const Table*>(buf.data());
    const size_t room = (buf.size() - offsetof(Table, table)) / sizeof(table->table[0]);
    const size_t n = std::min<size_t>(table->dwNumEntries, room);
    for (size_t i = 0; i < n; ++i)
        out.push_back(convert(table->table[i]));
    return true;
}

// A row that ends no live connection: the system keeps closed ones for a while, owned by nobody.
bool closed(const TcpRow& row) {
    return row.state == MIB_TCP_STATE_CLOSED || row.state == MIB_TCP_STATE_TIME_WAIT ||
           row.state == MIB_TCP_STATE_DELETE_TCB || row.pid == 0;
}

struct End {
    IpAddress ip;
    uint16_t port = 0;
};

std::optional<End> end_of(const Endpoint& e) {
    const auto ip = parse_ip(e.ip);
    if (!ip) return std::nullopt;
    return End{unmap(*ip), e.port};
}

bool joins(const TcpRow& row, const End& local, const End& remote) {
    return row.local_ip == local.ip && row.local_port == local.port && row.remote_ip == remote.ip &&
           row.remote_port == remote.port;
}

}  // namespace

std::optional<std::vector<TcpRow>> tcp_rows() {
    std::vector<TcpRow> rows;
    const bool v4 = append_rows<MIB_TCPTABLE_OWNER_PID>(
        AF_INET,
        [](const MIB_TCPROW_OWNER_PID& r) {
            return TcpRow{v4_of(r.dwLocalAddr),
                          row_port(r.dwLocalPort),
                          v4_of(r.dwRemoteAddr),
                          row_port(r.dwRemotePort),
                          r.dwState,
                          r.dwOwningPid};
        },
        rows);
    const bool v6 = append_rows<MIB_TCP6TABLE_OWNER_PID>(
        AF_INET6,
        [](const MIB_TCP6ROW_OWNER_PID& r) {
            return TcpRow{v6_of(r.ucLocalAddr),
                          row_port(r.dwLocalPort),
                          v6_of(r.ucRemoteAddr),
                          row_port(r.dwRemotePort),
                          r.dwState,
                          r.dwOwningPid};
        },
        rows);
    // A system without IPv6 has no table of it.
    if (!v4 && !v6) return std::nullopt;
    return rows;
}

std::optional<uint32_t> connection_process(const std::vector<TcpRow>& rows, const Endpoint& client,
                                           const Endpoint& server, uint32_t self) {
    const auto from = end_of(client), to = end_of(server);
    if (!from || !to) return std::nullopt;
    std::optional<uint32_t> owner;
    bool ours = false;
    for (const TcpRow& row : rows) {
        if (closed(row)) continue;
        if (joins(row, *to, *from)) ours = ours || row.pid == self;
        if (!joins(row, *from, *to)) continue;
        if (owner && *owner != row.pid) return std::nullopt;
        owner = row.pid;
    }
    return ours ? owner : std::nullopt;
}

}  // namespace kestrelink::platform
