#include "platform/environment.h"

#include <windows.h>

#include <stdlib.h>

#include <vector>

#include "util/errors.h"
#include "util/win32/wide.h"

namespace kestrelink::platform {

std::string env_text(const char* name) {
    std::wstring wname;
    if (!to_utf16(name, wname)) return {};
    // The UTF-16 block is the one Windows keeps; the C run time's narrow copy is in the ANSI code
    // page and loses every character outside it.
    std::vector<wchar_t> buf(256);
    for (;;) {
        const DWORD n = GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return utf8_of_utf16(std::wstring_view(buf.data(), n));
        buf.resize(n);
    }
}

void set_env_text(const char* name, const std::string& value) {
    // The C run time keeps copies of its own (Tcl reads those): _wputenv_s changes them and the
    // system's block together.
    if (const errno_t e = _wputenv_s(utf16_of(name).c_str(), utf16_of(value).c_str()); e != 0) throw os_error(e, name);
}

std::string home_dir() {
    std::string home = env_text("HOME");
    if (!home.empty()) return home;
    home = env_text("USERPROFILE");
    if (!home.empty()) return home;
    const std::string drive = env_text("HOMEDRIVE");
    const std::string path = env_text("HOMEPATH");
    return drive.empty() || path.empty() ? std::string() : drive + path;
}

}  // namespace kestrelink::platform
