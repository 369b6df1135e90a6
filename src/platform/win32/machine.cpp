#include "platform/machine.h"

#include <winsock2.h>  // and windows.h after it

#include <iterator>

#include "platform/win32/winsock.h"
#include "util/errors.h"
#include "util/lasting.h"
#include "util/text.h"
#include "util/win32/wide.h"
#include "util/win32/windows_error.h"

namespace kestrelink::platform {

namespace {

class WindowsMachine : public Machine {
public:
    // Set by Windows setup and kept for the life of the installation.
    std::string machine_guid() override {
        wchar_t buf[128] = {};
        DWORD size = sizeof buf;
        const LSTATUS rc = RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                                        RRF_RT_REG_SZ, nullptr, buf, &size);
        if (rc != ERROR_SUCCESS) throw windows_error(static_cast<uint32_t>(rc), "MachineGuid");
        const std::string id = strip(utf8_of_utf16(buf));
        if (id.empty()) throw os_error(ENOENT, "MachineGuid");
        return id;
    }

    // The host name as the socket layer reports it: what DNS and the user call this computer,
    // case and length kept, not the upper-case NetBIOS name of at most 15 characters.
    std::string host_name() override {
        winsock_ready();
        wchar_t buf[256 + 1] = {};  // a DNS name is at most 255 characters
        if (GetHostNameW(buf, static_cast<int>(std::size(buf))) != 0) throw last_winsock_error("GetHostNameW");
        return utf8_of_utf16(buf);
    }
};

}  // namespace

Machine& native_machine() {
    static Lasting<WindowsMachine> m;
    return m.get();
}

}  // namespace kestrelink::platform
