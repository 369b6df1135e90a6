#pragma once
// The signed-in user's stored network logons and drive letters, shaped after the Windows calls
// the window makes: the Credential Manager (CredWriteW, CredDeleteW), WNet (WNetGetConnectionW,
// WNetAddConnection2W, WNetCancelConnection2W), GetLogicalDrives and the system's message for
// an error number. Every call answers a Win32 error number (0: done) and never throws; a
// refused credential write answers the number the system left right after the call, before
// anything else could change it.
//
//   std::string remote;
//   const uint32_t r = drives().get_connection("Z:", remote, 1024);  // 0, 1201 (remembered) ...
//   drives().add_connection({kResourceTypeDisk, "Z:", "\\\\10.0.0.5\\Фото"}, password, user,
//                           kConnectUpdateProfile);
//
// Passwords go in and never come out. Calls may come from any thread.
#include <cstdint>
#include <optional>
#include <string>

namespace kestrelink::platform {

// Win32 values of the calls below, named in another case than Windows names them: its headers
// define those names as macros.
inline constexpr uint32_t kResourceTypeDisk = 1;
inline constexpr uint32_t kConnectUpdateProfile = 1;  // remembered for later logons / forgotten
inline constexpr uint32_t kCredTypeDomainPassword = 2;
inline constexpr uint32_t kCredPersistLocalMachine = 2;

// Win32 error numbers these calls answer.
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorBadNetpath = 53;
inline constexpr uint32_t kErrorBadNetName = 67;
inline constexpr uint32_t kErrorAlreadyAssigned = 85;  // the local name is in use
inline constexpr uint32_t kErrorInvalidPassword = 86;
inline constexpr uint32_t kErrorMoreData = 234;  // the buffer is too small for the name
inline constexpr uint32_t kErrorNotFound = 1168;
inline constexpr uint32_t kErrorBadDevice = 1200;          // no such local name
inline constexpr uint32_t kErrorConnectionUnavail = 1201;  // remembered, not connected now
inline constexpr uint32_t kErrorSessionCredentialConflict = 1219;
inline constexpr uint32_t kErrorNoLogonServers = 1311;
inline constexpr uint32_t kErrorLogonFailure = 1326;
inline constexpr uint32_t kErrorInternalError = 1359;
inline constexpr uint32_t kErrorLogonTypeNotGranted = 1385;
inline constexpr uint32_t kNerrBadUsername = 2202;
inline constexpr uint32_t kErrorNotConnected = 2250;

// The fields of CREDENTIALW that are written; every other one stays zero.
struct Credential {
    uint32_t type = kCredTypeDomainPassword;
    std::string target{};
    std::string user{};
    std::string blob{};  // the secret's bytes, as they are stored
    uint32_t persist = kCredPersistLocalMachine;
    std::string comment{};
};

// The fields of NETRESOURCEW that are filled; scope, display type, usage, comment and provider
// stay zero.
struct NetResource {
    uint32_t type = kResourceTypeDisk;
    std::string local_name{};   // "Z:"
    std::string remote_name{};  // "\\\\10.0.0.5\\Фото"
};

class Drives {
public:
    virtual ~Drives() = default;

    // Writes or replaces the credential of (target, type).
    virtual uint32_t cred_write(const Credential& credential) = 0;
    // kErrorNotFound when nothing is stored for (target, type).
    virtual uint32_t cred_delete(const std::string& target, uint32_t type) = 0;

    // The remote name of `local_name` in `remote` on 0 and kErrorConnectionUnavail; a name that
    // does not fit in `capacity` UTF-16 units with its terminating zero answers kErrorMoreData.
    virtual uint32_t get_connection(const std::string& local_name, std::string& remote, size_t capacity) = 0;
    // Without user and password the stored credential of the address is used.
    virtual uint32_t add_connection(const NetResource& resource, const std::optional<std::string>& password,
                                    const std::optional<std::string>& user, uint32_t flags) = 0;
    // `force`: closed even with files open on it.
    virtual uint32_t cancel_connection(const std::string& name, uint32_t flags, bool force) = 0;

    // Bit 0 = A: the drives that exist now; 0 when the system cannot tell.
    virtual uint32_t logical_drives() = 0;
    // The system's message for an error number, "" when it has none.
    virtual std::string error_text(uint32_t code) = 0;
};

Drives& drives();
void set_drives(Drives* d);  // nullptr: the platform's own again
Drives& native_drives();

}  // namespace kestrelink::platform
