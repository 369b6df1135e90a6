#include "platform/elevation.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/system_error.h"
#include "platform/win32/own_rights.h"
#include "platform/win32/shell_execute.h"
#include "platform/windows_path.h"
#include "util/clock.h"
#include "util/lasting.h"
#include "util/log.h"
#include "util/win32/wide.h"
#include "util/win32/win_handle.h"

namespace kestrelink::platform {

namespace {

// The program to start, by its full name only: the shell looks for any other name in the
// current folder first, and that must never decide what runs with administrator rights. A
// program that is not there is no start, and the shell shows no message of its own about it.
bool program_file(const std::string& exe, std::wstring& out) {
    if (!windows_full_path(exe) || !to_utf16(exe, out)) return false;
    const DWORD attributes = GetFileAttributesW(out.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

DWORD wait_ms(std::chrono::milliseconds timeout) {
    const auto real = std::chrono::ceil<std::chrono::milliseconds>(clock().scaled(timeout));
    return static_cast<DWORD>(std::clamp<long long>(real.count(), 0, INFINITE - 1));
}

class WindowsElevation : public Elevation {
public:
    // Whether Administrators is a group of this process's token that is in force: so in the full
    // half of a split logon and where the logon is not split. In the limited half the group is
    // there for denials only; that the user could have the full half behind a prompt does not
    // give this process any right.
    bool is_admin() override { return token_is_administrator(); }

    ElevatedRun run_as_admin(const std::string& exe, const std::string& parameters,
                             std::chrono::milliseconds timeout) override {
        ElevatedRun run;
        std::wstring file, text;
        if (!program_file(exe, file) || !to_utf16(parameters, text)) return run;
        // Hidden: the program started shows what it has to show itself.
        ShellStart start = shell_execute(L"runas", file, text.c_str(), SEE_MASK_NOCLOSEPROCESS, SW_HIDE);
        if (!start.started) {
            // ERROR_CANCELLED: the user said no at the prompt. Either way no process exists.
            if (start.error != ERROR_CANCELLED)
                log_warning("Не удалось запустить {} с правами администратора: {}", exe,
                            system_error_text(static_cast<int>(start.error)));
            return run;
        }
        run.started = true;
        const WinHandle process = std::move(start.process);
        // Started through something that hands back no process: there is nothing to wait for.
        if (!process) return run;
        WaitForSingleObject(process.get(), wait_ms(timeout));
        // Still running when the wait ran out: the code reads STILL_ACTIVE.
        DWORD code = 0;
        if (GetExitCodeProcess(process.get(), &code)) run.code = code;
        return run;
    }

    std::optional<uint32_t> token_elevation_type() override {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
        const WinHandle owned(token);
        TOKEN_ELEVATION_TYPE type{};
        DWORD size = 0;
        if (!GetTokenInformation(owned.get(), TokenElevationType, &type, sizeof type, &size)) return std::nullopt;
        return static_cast<uint32_t>(type);
    }
};

}  // namespace

Elevation& native_elevation() {
    static Lasting<WindowsElevation> e;
    return e.get();
}

}  // namespace kestrelink::platform
