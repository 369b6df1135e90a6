// The signed-in user's Credential Manager entries and network drives, on Windows' own calls:
// CredWriteW and CredDeleteW, the WNet connection calls of mpr.dll and GetLogicalDrives. Every
// answer is the Win32 number the call gave, so the window chooses its texts on the real cause;
// a network provider's own failure (ERROR_EXTENDED_ERROR) is answered with the provider's number.
// A text that is not UTF-8 never reaches Windows: it answers ERROR_INVALID_PARAMETER.
//
// Secrets are copied only into buffers of this file, which are wiped before they are given back,
// and are never logged.
#include <windows.h>
// After windows.h, which they rely on.
#include <wincred.h>
#include <winnetwk.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "util/lasting.h"
#include "util/win32/wide.h"
#include "util/win32/windows_error.h"

namespace kestrelink::platform {

namespace {

// Overwritten when it goes, so that no freed memory keeps the secret.
template <class Buffer>
class Wiped {
public:
    Wiped() = default;
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    ~Wiped() { SecureZeroMemory(buffer.data(), buffer.size() * sizeof(typename Buffer::value_type)); }

    Buffer buffer;
};

// The number a WNet call answered; for ERROR_EXTENDED_ERROR the network provider's own number,
// which only WNetGetLastErrorW knows, asked at once on the same thread.
uint32_t wnet_answer(DWORD r) {
    if (r != ERROR_EXTENDED_ERROR) return r;
    DWORD code = 0;
    wchar_t text[256] = {};
    wchar_t provider[128] = {};
    if (WNetGetLastErrorW(&code, text, static_cast<DWORD>(std::size(text)), provider,
                          static_cast<DWORD>(std::size(provider))) != NO_ERROR ||
        code == 0)
        return r;
    return code;
}

class WindowsDrives : public Drives {
public:
    uint32_t cred_write(const Credential& c) override {
        std::wstring target, user, comment;
        if (!to_utf16(c.target, target) || !to_utf16(c.user, user) || !to_utf16(c.comment, comment))
            return ERROR_INVALID_PARAMETER;
        // CredWriteW takes the blob through a pointer to writable bytes: it gets a copy.
        Wiped<std::vector<BYTE>> blob;
        blob.buffer.assign(c.blob.begin(), c.blob.end());
        CREDENTIALW cred{};
        cred.Type = c.type;
        cred.TargetName = target.data();
        // No user is none at all: Windows then answers for a domain password as it does.
        cred.UserName = user.empty() ? nullptr : user.data();
        cred.Comment = comment.empty() ? nullptr : comment.data();
        cred.CredentialBlobSize = static_cast<DWORD>(blob.buffer.size());
        cred.CredentialBlob = blob.buffer.empty() ? nullptr : blob.buffer.data();
        cred.Persist = c.persist;
        if (CredWriteW(&cred, 0)) return 0;
        return GetLastError();
    }

    uint32_t cred_delete(const std::string& target, uint32_t type) override {
        std::wstring t;
        if (!to_utf16(target, t)) return ERROR_INVALID_PARAMETER;
        if (CredDeleteW(t.c_str(), type, 0)) return 0;
        return GetLastError();
    }

    uint32_t get_connection(const std::string& local_name, std::string& remote, size_t capacity) override {
        std::wstring local;
        if (!to_utf16(local_name, local)) return ERROR_INVALID_PARAMETER;
        DWORD length = static_cast<DWORD>(std::min<size_t>(capacity, MAXDWORD));
        std::wstring buffer(std::max<DWORD>(length, 1), L'\0');
        const uint32_t r = wnet_answer(WNetGetConnectionW(local.c_str(), buffer.data(), &length));
        if (r == 0 || r == kErrorConnectionUnavail) remote = utf8_of_utf16(buffer.c_str());
        return r;
    }

    uint32_t add_connection(const NetResource& r, const std::optional<std::string>& password,
                            const std::optional<std::string>& user, uint32_t flags) override {
        std::wstring local, remote_name, account;
        Wiped<std::wstring> secret;
        if (!to_utf16(r.local_name, local) || !to_utf16(r.remote_name, remote_name) ||
            (user && !to_utf16(*user, account)) || (password && !to_utf16(*password, secret.buffer)))
            return ERROR_INVALID_PARAMETER;
        NETRESOURCEW resource{};
        resource.dwType = r.type;
        resource.lpLocalName = local.empty() ? nullptr : local.data();
        resource.lpRemoteName = remote_name.data();
        // No password and no user: Windows logs on with what the Credential Manager holds for the
        // computer. An empty password stays a password, distinct from none.
        return wnet_answer(WNetAddConnection2W(&resource, password ? secret.buffer.c_str() : nullptr,
                                               user ? account.c_str() : nullptr, flags));
    }

    uint32_t cancel_connection(const std::string& name, uint32_t flags, bool force) override {
        std::wstring n;
        if (!to_utf16(name, n)) return ERROR_INVALID_PARAMETER;
        return wnet_answer(WNetCancelConnection2W(n.c_str(), flags, force ? TRUE : FALSE));
    }

    uint32_t logical_drives() override { return GetLogicalDrives(); }

    std::string error_text(uint32_t code) override { return windows_message(code); }
};

}  // namespace

Drives& native_drives() {
    static Lasting<WindowsDrives> d;
    return d.get();
}

}  // namespace kestrelink::platform
