#include "platform/shell.h"

#include <windows.h>

#include <cerrno>

#include "platform/win32/shell_execute.h"
#include "platform/windows_path.h"
#include "util/errors.h"
#include "util/lasting.h"
#include "util/win32/wide.h"
#include "util/win32/windows_error.h"

namespace kestrelink::platform {

namespace {

// The shell's "open" of a file or folder that is there, by its full name: the program
// registered for the file's type, Explorer for a folder or a drive. Anything else the shell
// would take as well (a web address, a name in the current folder, a name of its own such as
// "shell:startup") is no file or folder and fails as a missing one.
class WindowsShell : public Shell {
public:
    void open(const std::string& path) override {
        const std::wstring file = utf16_of(path);
        if (!windows_full_path(path) || GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
            throw os_error(ENOENT, path);
        // What failed is the caller's to tell: the shell shows no message box of its own.
        const ShellStart start = shell_execute(L"open", file, nullptr, SEE_MASK_FLAG_NO_UI, SW_SHOWNORMAL);
        if (!start.started) throw windows_error(start.error, path);
    }
};

}  // namespace

Shell& native_shell() {
    static Lasting<WindowsShell> s;
    return s.get();
}

}  // namespace kestrelink::platform
