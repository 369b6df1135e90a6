#include "platform/thread_name.h"

#include <windows.h>

#include "util/win32/wide.h"

namespace kestrelink::platform {

void set_thread_name(const std::string& name) noexcept {
    // SetThreadDescription came with Windows 10 1607 and is missing from older kernel32 (and
    // from Wine 8): it is looked up, not linked.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (!set) return;
    try {
        std::wstring wide;
        if (to_utf16(name, wide)) set(GetCurrentThread(), wide.c_str());
    } catch (...) {
    }
}

}  // namespace kestrelink::platform
