/*
 * Finds the full path of the running executable, as UTF-8, by retrying with a larger buffer until
 * the name fits.
 */
#include "platform/self.h"

#include <windows.h>

#include <vector>

#include "util/errors.h"
#include "util/lasting.h"
#include "util/win32/wide.h"
#include "util/win32/windows_error.h"

namespace kestrelink::platform {

namespace {

class WindowsSelf : public Self {
public:
    std::string executable_path() override {
        std::vector<wchar_t> buf(MAX_PATH);
        for (;;) {
            const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
            if (n == 0) throw last_windows_error("GetModuleFileNameW");
            // A full buffer means the name was cut; long paths reach 32767 characters.
            if (n < buf.size()) return utf8_of_utf16(std::wstring_view(buf.data(), n));
            // The size doubles from 260, so the last try has 33280 characters, enough for the
            // longest path; a name cut even there is an error, not a reason to grow forever.
            if (buf.size() >= 32768) throw os_error(ENAMETOOLONG, "GetModuleFileNameW");
            buf.resize(buf.size() * 2);
        }
    }
};

}  // namespace

Self& native_self() {
    static Lasting<WindowsSelf> s;
    return s.get();
}

}  // namespace kestrelink::platform
