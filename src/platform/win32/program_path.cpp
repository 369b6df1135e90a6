/*
 * Turns a program name into the path to run. A name holding a slash or backslash is used as a
 * path, any other is first looked up in the table of Windows tools, and what the table lacks goes
 * to a search of PATH. The first two routes end in one attribute check, which the PATH route skips
 * by returning early. The tests' folder is state shared by the whole process, guarded by its mutex
 * and read at each tool lookup.
 */
#include "platform/win32/program_path.h"

#include <windows.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string_view>

#include "util/errors.h"
#include "util/lasting.h"
#include "util/win32/wide.h"
#include "util/win32/windows_error.h"

namespace kestrelink::platform {

namespace {

struct Tool {
    std::wstring_view name;
    std::wstring_view under_system;  // its place under the System folder
};
constexpr std::array<Tool, 6> TOOLS = {{
    {L"powershell", L"WindowsPowerShell\\v1.0\\powershell.exe"},
    {L"schtasks", L"schtasks.exe"},
    {L"pnputil", L"pnputil.exe"},
    {L"icacls", L"icacls.exe"},
    {L"rundll32", L"rundll32.exe"},
    {L"net", L"net.exe"},
}};

struct ToolFolder {
    std::mutex mu;
    std::wstring folder;
};
ToolFolder& tool_folder() {
    static Lasting<ToolFolder> f;
    return f.get();
}

// Ignores case by ordinal rules, so the locale can't change a match; lengths are passed because a
// view need not end in a NUL.
bool same_text(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::wstring system_folder() {
    std::wstring dir(MAX_PATH, L'\0');
    UINT n = GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
    // On success n leaves out the closing NUL; when the buffer is too small, n counts it. A path
    // of 299 characters gives 300 first, then 299 after the resize.
    if (n >= dir.size()) {
        dir.resize(n);
        n = GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
    }
    if (n == 0 || n >= dir.size()) throw last_windows_error("GetSystemDirectoryW");
    dir.resize(n);
    return dir;
}

// The full path of one of the Windows tools; nullopt for any other name.
std::optional<std::wstring> tool_path(std::wstring_view name) {
    // "SchTasks.EXE" becomes "SchTasks" and matches the table; left whole, it would miss and be
    // searched for on PATH.
    if (name.size() > 4 && same_text(name.substr(name.size() - 4), L".exe")) name.remove_suffix(4);
    for (const Tool& tool : TOOLS) {
        if (!same_text(tool.name, name)) continue;
        {
            ToolFolder& f = tool_folder();
            std::lock_guard g(f.mu);
            if (!f.folder.empty()) return f.folder + L"\\" + std::wstring(tool.name) + L".exe";
        }
        return system_folder() + L"\\" + std::wstring(tool.under_system);
    }
    return std::nullopt;
}

// Any other program by name is looked for on PATH alone (never in the current folder), with
// ".exe" added when the name has no extension.
std::wstring on_path(const std::wstring& name, const std::string& shown) {
    std::wstring path(32767, L'\0');
    const DWORD n = GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
    // An unset or empty PATH gives 0 and is reported as a program not found.
    if (n == 0 || n >= path.size()) throw os_error(ENOENT, shown);
    path.resize(n);
    std::wstring found(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got =
            SearchPathW(path.c_str(), name.c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
        if (got == 0) throw os_error(ENOENT, shown);
        // A result that doesn't fit returns the size needed, NUL included, so the next round
        // searches again with that much room.
        if (got < found.size()) {
            found.resize(got);
            return found;
        }
        found.resize(got);
    }
}

}  // namespace

std::wstring find_program(const std::string& name) {
    if (name.empty()) throw os_error(ENOENT, name);
    const std::wstring wide = utf16_of(name);
    std::wstring path;
    if (name.find_first_of("/\\") != std::string::npos) {
        path = wide;
    } else if (auto tool = tool_path(wide)) {
        path = *tool;
    } else {
        return on_path(wide, name);
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) throw last_windows_error(name);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) throw os_error(EACCES, name);
    return path;
}

void set_tool_folder_for_tests(const std::wstring& folder) {
    ToolFolder& f = tool_folder();
    std::lock_guard g(f.mu);
    f.folder = folder;
}

}  // namespace kestrelink::platform
