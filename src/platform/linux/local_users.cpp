#include "platform/linux/local_users.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <thread>

#include "platform/linux/fd.h"
#include "util/file.h"
#include "util/ip.h"
#include "util/lasting.h"
#include "util/log.h"

namespace kestrelink::platform {

namespace {

// The kernel's number of the TIME_WAIT state: such a row outlives its socket and names no owner.
constexpr unsigned TCP_TIME_WAIT = 0x06;
// More groups than any system allows; a passwd entry that claims more is not believed.
constexpr int GROUPS_MAX = 65536;

template <class T>
std::optional<T> number(std::string_view text, int base) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The fields of one row, separated by blanks.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        const size_t start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos) break;
        const size_t end = std::min(line.find(' ', start), line.size());
        fields.push_back(line.substr(start, end - start));
        at = end;
    }
    return fields;
}

// One end of a row, the address unmapped so both families of one IPv4 end compare equal.
struct End {
    IpAddress ip;
    uint16_t port = 0;
    bool operator==(const End&) const = default;
};

std::optional<End> end_of(const Endpoint& e) {
    const auto ip = parse_ip(e.ip);
    if (!ip) return std::nullopt;
    return End{unmap(*ip), e.port};
}

// "0100007F:1F90": the address as 32-bit words in this machine's byte order, each printed as
// eight hex digits, then the port.
std::optional<End> row_end(std::string_view field) {
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view hex = field.substr(0, colon);
    if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
    IpAddress ip;
    ip.v6 = hex.size() == 32;
    for (size_t word = 0; word * 8 < hex.size(); ++word) {
        const auto value = number<uint32_t>(hex.substr(word * 8, 8), 16);
        if (!value) return std::nullopt;
        std::memcpy(ip.bytes.data() + word * 4, &*value, 4);
    }
    const auto port = number<uint16_t>(field.substr(colon + 1), 16);
    if (!port) return std::nullopt;
    return End{unmap(ip), *port};
}

// The kernel's answer for one socket: its owner, or that no live socket has these ends.
struct Asked {
    bool answered = false;
    std::optional<uint32_t> uid;
};

// The owner of the one socket whose own end is `from` and whose other end is `to`, in the
// family `family` (an IPv4 end as AF_INET6 reads ::ffff:a.b.c.d), asked of the kernel for that
// socket alone (sock_diag): the tables list every socket, so reading them on each connection of
// a flood would cost the time of the flood's square.
Asked asked_owner(int family, const End& from, const End& to) {
    const Fd fd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd) return {};
    struct {
        nlmsghdr head;
        inet_diag_req_v2 req;
    } ask{};
    ask.head.nlmsg_len = sizeof ask;
    ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.head.nlmsg_flags = NLM_F_REQUEST;
    ask.req.sdiag_family = static_cast<uint8_t>(family);
    ask.req.sdiag_protocol = IPPROTO_TCP;
    ask.req.idiag_states = ~(1u << TCP_TIME_WAIT);
    ask.req.id.idiag_sport = htons(from.port);
    ask.req.id.idiag_dport = htons(to.port);
    auto put = [family](uint32_t* words, const IpAddress& ip) {
        if (family == AF_INET6 && !ip.v6) {
            // ::ffff:a.b.c.d
            words[2] = htonl(0xffff);
            std::memcpy(&words[3], ip.bytes.data(), 4);
        } else {
            std::memcpy(words, ip.bytes.data(), ip.v6 ? 16 : 4);
        }
    };
    put(ask.req.id.idiag_src, from.ip);
    put(ask.req.id.idiag_dst, to.ip);
    ask.req.id.idiag_cookie[0] = ask.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd.get(), &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) return {};
    alignas(nlmsghdr) char reply[8192];
    const ssize_t n = recv(fd.get(), reply, sizeof reply, 0);
    if (n < static_cast<ssize_t>(sizeof(nlmsghdr))) return {};
    const auto* head = reinterpret_cast<const nlmsghdr*>(reply);
    if (!NLMSG_OK(head, static_cast<unsigned>(n))) return {};
    if (head->nlmsg_type == NLMSG_ERROR) {
        // No socket has these ends: an answer. Any other error: the kernel could not be asked.
        if (head->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return {};
        const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(head));
        return {err->error == -ENOENT, std::nullopt};
    }
    if (head->nlmsg_type != SOCK_DIAG_BY_FAMILY || head->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return {};
    const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(head));
    if (msg->idiag_state == TCP_TIME_WAIT) return {true, std::nullopt};
    return {true, msg->idiag_uid};
}

// What the kernel needs to judge a path for the user.
struct Ids {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

std::optional<Ids> ids_of(uid_t uid) {
    std::vector<char> buf(16384);
    passwd entry{};
    passwd* found = nullptr;
    int rc;
    while ((rc = getpwuid_r(uid, &entry, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (rc != 0 || !found) return std::nullopt;
    Ids ids{uid, entry.pw_gid, std::vector<gid_t>(64)};
    int n = static_cast<int>(ids.groups.size());
    while (getgrouplist(entry.pw_name, entry.pw_gid, ids.groups.data(), &n) < 0) {
        if (n <= static_cast<int>(ids.groups.size()) || n > GROUPS_MAX) return std::nullopt;
        ids.groups.resize(static_cast<size_t>(n));
    }
    ids.groups.resize(static_cast<size_t>(n));
    return ids;
}

// With the ids of the calling thread as they are. faccessat2 rather than glibc's faccessat,
// which on an old kernel guesses from the effective ids instead of asking.
bool access_now(const std::string& path, int mode) {
    return syscall(SYS_faccessat2, AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// Runs on a thread that ends right after: the ids taken here are this thread's alone. glibc's
// setgroups changes every thread of the process, so the system call is made directly;
// setfsuid and setfsgid are per thread already. Leaving fsuid 0 also drops the capabilities
// that would override the folder's permissions.
bool access_as(const Ids& ids, const std::string& path, int mode) {
#ifdef SYS_setgroups32
    const long setgroups_call = SYS_setgroups32;
#else
    const long setgroups_call = SYS_setgroups;
#endif
    if (syscall(setgroups_call, ids.groups.size(), ids.groups.data()) != 0) return false;
    setfsgid(ids.gid);
    if (static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) != ids.gid) return false;
    setfsuid(ids.uid);
    if (static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) != ids.uid) return false;
    return access_now(path, mode);
}

}  // namespace

std::optional<uint32_t> connection_owner(std::string_view table, const Endpoint& client, const Endpoint& server) {
    const auto from = end_of(client), to = end_of(server);
    if (!from || !to) return std::nullopt;
    size_t at = table.find('\n');  // the first line names the columns
    while (at != std::string_view::npos && at < table.size()) {
        const size_t end = std::min(table.find('\n', at + 1), table.size());
        const auto fields = fields_of(table.substr(at + 1, end - at - 1));
        at = end;
        if (fields.size() < 8) continue;
        const auto state = number<unsigned>(fields[3], 16);
        if (!state || *state == TCP_TIME_WAIT) continue;
        const auto local = row_end(fields[1]), remote = row_end(fields[2]);
        if (local != from || remote != to) continue;
        if (const auto uid = number<uint32_t>(fields[7], 10)) return uid;
    }
    return std::nullopt;
}

std::unique_ptr<LocalUser> LinuxLocalUsers::loopback_user(const Endpoint& client, const Endpoint& server) {
    // The kernel is asked for the one socket first; the tables serve a kernel that cannot be
    // asked so.
    const auto from = end_of(client), to = end_of(server);
    if (!from || !to) return nullptr;
    bool answered = true;
    for (const int family : {AF_INET, AF_INET6}) {
        if (family == AF_INET && from->ip.v6) continue;
        const Asked asked = asked_owner(family, *from, *to);
        if (asked.uid) return std::make_unique<LinuxLocalUser>(*asked.uid);
        answered = answered && asked.answered;
    }
    if (answered) return nullptr;
    for (const std::string& table : tables_) {
        std::string rows;
        try {
            rows = read_file(table);
        } catch (const std::exception&) {
            continue;  // no IPv6 in this kernel, say
        }
        if (const auto uid = connection_owner(rows, client, server)) return std::make_unique<LinuxLocalUser>(*uid);
    }
    return nullptr;
}

bool LinuxLocalUser::may(const std::string& path, bool modify) const {
    const int mode = R_OK | X_OK | (modify ? W_OK : 0);
    try {
        if (geteuid() != 0) return uid_ == geteuid() && access_now(path, mode);
        const auto ids = ids_of(uid_);
        if (!ids) return false;
        bool answer = false;
        std::thread asker([&]() noexcept {
            try {
                answer = access_as(*ids, path, mode);
            } catch (...) {
                log_error("Права пользователя {} на {}: неизвестная ошибка", uid_, path);
            }
        });
        asker.join();
        return answer;
    } catch (const std::exception& e) {
        log_error("Права пользователя {} на {}: {}", uid_, path, e.what());
        return false;
    }
}

LocalUsers& native_local_users() {
    static Lasting<LinuxLocalUsers> users;
    return users.get();
}

}  // namespace kestrelink::platform
