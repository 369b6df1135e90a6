#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <mutex>

#include "util/errors.h"
#include "util/lasting.h"
#include "util/log.h"
#include "util/win32/wide.h"
#include "util/win32/windows_error.h"

namespace kestrelink::platform {

namespace {

struct StdSlot {
    DWORD id;
    int fd;
    std::FILE* stream;
    int open_flags;
    const wchar_t* mode;
    const wchar_t* console;  // the console's device for this stream
    int console_flags;       // output needs reading too, for its mode (which tells a console apart)
};

const StdSlot STD_SLOTS[] = {
    {STD_INPUT_HANDLE, 0, stdin, _O_RDONLY, L"rb", L"CONIN$", _O_RDONLY},
    {STD_OUTPUT_HANDLE, 1, stdout, _O_WRONLY, L"wb", L"CONOUT$", _O_RDWR},
    {STD_ERROR_HANDLE, 2, stderr, _O_WRONLY, L"wb", L"CONOUT$", _O_RDWR},
};

// A handle of no known type counts as missing: one the parent named but never handed over.
bool usable(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// `device` as standard stream `s` when the process has no usable one, for the system and for
// the C run time alike: a program of the window subsystem gets none from Explorer, the
// scheduled task or a console (only a redirection hands one over), and the run time takes its
// descriptors 0 to 2 from the system's handles when it starts.
void bind_missing(const StdSlot& s, const wchar_t* device, int flags) {
    if (usable(GetStdHandle(s.id))) return;
    const int fd = _wopen(device, flags | _O_BINARY);
    if (fd < 0) return;
    if (fd != s.fd) {
        // The descriptor gets a copy of the handle; the one just opened goes again.
        _dup2(fd, s.fd);
        _close(fd);
    }
    // The descriptor's handle stays open for the life of the process.
    SetStdHandle(s.id, reinterpret_cast<HANDLE>(_get_osfhandle(s.fd)));
    // A run time that marks the stream itself as unbound needs it opened anew.
    if (_fileno(s.stream) < 0) _wfreopen(device, s.mode, s.stream);
}

BOOL WINAPI on_control(DWORD event);

class WindowsConsole : public Console {
public:
    // Streams the parent redirected stay where they go; the others read from and write into
    // the console.
    bool attach_parent_console() override {
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
        for (const StdSlot& s : STD_SLOTS)
            bind_missing(s, s.console, s.console_flags);
        return true;
    }

    void repair_std_handles() override {
        for (const StdSlot& s : STD_SLOTS)
            bind_missing(s, L"NUL", s.open_flags);
    }

    void set_interrupt_handler(std::function<void()> on_interrupt) override {
        std::lock_guard lock(mu_);
        handler_ = std::move(on_interrupt);
        // Registered once: while the handler is empty it answers FALSE, the default reaction.
        if (handler_ && !registered_) registered_ = SetConsoleCtrlHandler(on_control, TRUE) != 0;
    }

    // Only the grouping of task-bar buttons depends on it: a system without the call (it came
    // with Windows 7, and not every import library has it) keeps its own grouping.
    void set_app_user_model_id(const std::string& id) override {
        using SetId = HRESULT(WINAPI*)(PCWSTR);
        HMODULE shell = LoadLibraryW(L"shell32.dll");
        if (!shell) return;
        const auto set = reinterpret_cast<SetId>(
            reinterpret_cast<void*>(GetProcAddress(shell, "SetCurrentProcessExplicitAppUserModelID")));
        std::wstring wide;
        if (set && to_utf16(id, wide)) set(wide.c_str());
    }

    void declare_dpi_aware() override {
        if (!SetProcessDPIAware()) throw last_windows_error("SetProcessDPIAware");
    }

    // Runs on a thread the system made for the event.
    BOOL interrupted(DWORD event) {
        if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
        std::function<void()> h;
        {
            std::lock_guard lock(mu_);
            h = handler_;
        }
        if (!h) return FALSE;
        try {
            h();
        } catch (const std::exception& e) {
            log_error("Прерывание: {}", e.what());
        } catch (...) {
            log_error("Прерывание: неизвестная ошибка");
        }
        // A closed console ends the process as soon as this returns; waiting gives the stop just
        // asked for the few seconds the system allows before it ends the process itself.
        if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
        return TRUE;
    }

private:
    std::mutex mu_;
    std::function<void()> handler_;
    bool registered_ = false;
};

Lasting<WindowsConsole>& the_console() {
    static Lasting<WindowsConsole> c;
    return c;
}

BOOL WINAPI on_control(DWORD event) {
    return the_console().get().interrupted(event);
}

}  // namespace

Console& native_console() {
    return the_console().get();
}

}  // namespace kestrelink::platform
