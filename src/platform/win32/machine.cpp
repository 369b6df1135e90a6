#include "platform/machine.h"

#include <windows.h>

#include "util/errors.h"
#include "util/lasting.h"
#include "util/text.h"
#include "util/win32/wide.h"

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
        if (rc != ERROR_SUCCESS) throw os_error(errno_of(static_cast<unsigned long>(rc)), "MachineGuid");
        const std::string id = strip(utf8_of_utf16(buf));
        if (id.empty()) throw os_error(ENOENT, "MachineGuid");
        return id;
    }

    std::string host_name() override {
        wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1] = {};
        DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
        if (!GetComputerNameW(buf, &size)) throw os_error(errno_of(GetLastError()), "GetComputerNameW");
        return utf8_of_utf16(std::wstring_view(buf, size));
    }
};

}  // namespace

Machine& native_machine() {
    static Lasting<WindowsMachine> m;
    return m.get();
}

}  // namespace kestrelink::platform
