#pragma once
// Local users on Linux. The kernel lists every TCP socket with the uid that made it in
// /proc/net/tcp and tcp6; the client end of a loopback connection is such a socket of the
// caller's. Access is asked the way the kernel itself would answer that user: with the user's
// file-system ids and groups taken on a thread of its own, which ends with the question, so the
// rest of the process keeps its ids.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_users.h"

namespace kestrelink::platform {

// The uid of the socket whose local end is `client` and whose remote end is `server` in one
// table of the /proc/net/tcp form; none when no row but closed ones (TIME_WAIT) has these
// ends. IPv4-mapped addresses count as the IPv4 address on either side.
std::optional<uint32_t> connection_owner(std::string_view table, const Endpoint& client, const Endpoint& server);

class LinuxLocalUser : public LocalUser {
public:
    explicit LinuxLocalUser(uint32_t uid) : uid_(uid) {}
    uint32_t uid() const { return uid_; }
    std::string account() const override { return std::to_string(uid_); }
    bool is_admin() const override { return uid_ == 0; }
    // False for a uid without a passwd entry, and whenever the ids cannot be taken: a service
    // that is not root answers only for its own uid, with its own ids.
    bool may(const std::string& path, bool modify) const override;

private:
    uint32_t uid_;
};

class LinuxLocalUsers : public LocalUsers {
public:
    explicit LinuxLocalUsers(std::vector<std::string> tables = {"/proc/net/tcp", "/proc/net/tcp6"})
        : tables_(std::move(tables)) {}
    std::unique_ptr<LocalUser> loopback_user(const Endpoint& client, const Endpoint& server) override;

private:
    std::vector<std::string> tables_;
};

}  // namespace kestrelink::platform
