#pragma once
// The local users behind loopback connections: who opened a connection to the service, and what
// that user may do with a folder. The service runs with the highest rights of the computer, so a
// change it makes for a local caller is judged by the caller's rights, never by its own.
//
//   auto user = local_users().loopback_user({peer_ip, peer_port}, {local_ip, local_port});
//   if (!user || !(user->is_admin() || user->may(path, modify))) refuse();
//
// Nothing here throws: whatever cannot be told answers none or false, so doubt always refuses.
// Linux: the owner of the connection's row in /proc/net/tcp or tcp6, asked with its own
// file-system ids and groups. Windows: the process that owns the row of the TCP table
// (GetExtendedTcpTable), its token, AccessCheck.
#include <cstdint>
#include <memory>
#include <string>

namespace kestrelink::platform {

// One end of a TCP connection as a socket reports it: the address text (an IPv4 address on a
// dual-stack socket reads "::ffff:127.0.0.1"; either form names the same end) and the port.
struct Endpoint {
    std::string ip;
    uint16_t port = 0;
};

class LocalUser {
public:
    virtual ~LocalUser() = default;
    // The account, as the system names it for good (a uid, a SID): one text per user.
    virtual std::string account() const = 0;
    // The system's own account or an administrator of this computer.
    virtual bool is_admin() const = 0;
    // Whether the user could list and enter the folder `path` (an absolute, normalised path),
    // and also change what is in it when `modify`.
    virtual bool may(const std::string& path, bool modify) const = 0;
};

class LocalUsers {
public:
    virtual ~LocalUsers() = default;
    // The user owning the `client` end of a connection of this computer whose other end is
    // `server`; none when no live connection has these ends (it is gone already, or the client
    // is another computer) or its owner cannot be told.
    virtual std::unique_ptr<LocalUser> loopback_user(const Endpoint& client, const Endpoint& server) = 0;
};

LocalUsers& local_users();
void set_local_users(LocalUsers* users);  // nullptr: the platform's own again
LocalUsers& native_local_users();

}  // namespace kestrelink::platform
