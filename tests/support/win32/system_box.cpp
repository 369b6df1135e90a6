/*
 * Finds a message box on the desktop by its owning process, so that a test can read or answer it
 * from outside. Reading and pressing each search the top-level windows afresh and keep no handle
 * between calls, so the box may have closed or changed in between. One table pairs the button
 * names with their control ids for both.
 */
#include <windows.h>

#include <stdexcept>
#include <string_view>

#include "support/system_box.h"
#include "util/win32/wide.h"

namespace kestrelink::test {

namespace {

// The control that holds a message box's text.
constexpr int MESSAGE_TEXT_ID = 0xffff;

struct Button {
    const char* name;
    int id;
};
constexpr Button BUTTONS[] = {{"ok", IDOK}, {"yes", IDYES}, {"no", IDNO}};

std::string text_of(HWND w) {
    // The length leaves out the terminator, so the buffer has one place more and the copied count
    // cuts it off again: "Save" has length 4, a buffer of 5 and a result of 4.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
    return utf8_of_utf16(text);
}

// A visible dialog window ("#32770", the class of every message box) of the process (0: this one).
HWND shown_box(unsigned long process) {
    struct Search {
        DWORD process;
        HWND found = nullptr;
    } search{process ? static_cast<DWORD>(process) : GetCurrentProcessId()};
    EnumWindows(
        [](HWND w, LPARAM data) -> BOOL {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            wchar_t cls[16] = {};
            GetClassNameW(w, cls, 16);
            const DWORD wanted = reinterpret_cast<Search*>(data)->process;
            const bool ours =
                wanted == static_cast<DWORD>(ANY_OTHER_PROCESS) ? pid != GetCurrentProcessId() : pid == wanted;
            // TRUE moves on to the next window; FALSE ends the walk, so the first match wins.
            if (!ours || std::wstring_view(cls) != L"#32770" || !IsWindowVisible(w)) return TRUE;
            reinterpret_cast<Search*>(data)->found = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

std::optional<SystemBox> shown_system_box(unsigned long process) {
    const HWND box = shown_box(process);
    if (!box) return std::nullopt;
    const HWND text = GetDlgItem(box, MESSAGE_TEXT_ID);
    SystemBox shown{text_of(box), text ? text_of(text) : std::string(), {}};
    for (const Button& b : BUTTONS)
        if (GetDlgItem(box, b.id)) shown.buttons.push_back(b.name);
    return shown;
}

bool press_system_box(const std::string& button, unsigned long process) {
    int id = 0;
    for (const Button& b : BUTTONS)
        if (button == b.name) id = b.id;
    // Checked before the search, so a misspelt name throws even while no box is shown.
    if (id == 0) throw std::invalid_argument("no such button: " + button);
    const HWND box = shown_box(process);
    // Posted, not sent: true means the press was queued, and the box may still be up on return.
    return box && PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

}  // namespace kestrelink::test
