#pragma once
// Local users on Windows. The client end of a loopback connection to the service belongs to the
// caller's process (platform/win32/tcp_owners.h), whose token tells who the caller is. That token,
// duplicated for impersonation, answers the questions: membership of the administrators, and
// AccessCheck against a folder's security.
//
// The caller is judged by the token its process runs with: a limited token of a split UAC logon
// holds the administrators only for deny, so a window started without elevation is no
// administrator here, as it is none anywhere else.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/local_users.h"
#include "util/win32/win_handle.h"

namespace kestrelink::platform {

class WindowsLocalUser : public LocalUser {
public:
    // The user the process `process` (number `pid`) runs as, through its token; none when its
    // token cannot be taken.
    static std::unique_ptr<WindowsLocalUser> of_process(HANDLE process, uint32_t pid);

    uint32_t pid() const { return pid_; }
    // "S-1-5-21-…", and "COMPUTER\name" (the SID text when the account has no name any more).
    const std::string& sid() const { return sid_; }
    std::string account() const override { return sid_; }
    const std::string& name() const { return name_; }

    bool is_admin() const override { return admin_; }
    // `path` must lead to itself: opened with every link followed, it must have that very final
    // name, so a link swapped in after the caller found the folder's place is refused. The
    // security judged is the one of the folder that was opened.
    bool may(const std::string& path, bool modify) const override;

private:
    WindowsLocalUser(uint32_t pid, WinHandle token) : pid_(pid), token_(std::move(token)) {}
    uint32_t pid_;
    WinHandle token_;  // an impersonation token (identification level)
    std::string sid_, name_;
    bool admin_ = false;
};

class WindowsLocalUsers : public LocalUsers {
public:
    std::unique_ptr<LocalUser> loopback_user(const Endpoint& client, const Endpoint& server) override;
};

}  // namespace kestrelink::platform
