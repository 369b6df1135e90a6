// Starts a program of the window subsystem the two ways Windows starts one, waits for its end and
// ends with its exit code, for tests that drive the Windows program from the Linux side:
//     start_program detached PROGRAM [ARGUMENTS...]
//         as the Task Scheduler or Explorer does: no console to join, no standard handles
//         (DETACHED_PROCESS, nothing inherited)
//     start_program console PROGRAM [ARGUMENTS...]
//         by hand from a console: the program may join this tool's console and gets its
//         standard handles; Ctrl+C on the console (SIGINT to this tool, under Wine) reaches
//         every program of the console, as it does in a console window
// The rest of the command line goes to the program as it is. 125 with the reason on standard
// error when the program does not start.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace {

// The command line after this program's own name and the word after it, which goes to `word`.
std::wstring rest_of_command_line(std::wstring& word) {
    const wchar_t* at = GetCommandLineW();
    auto skip_blanks = [&] {
        while (*at == L' ' || *at == L'\t')
            ++at;
    };
    if (*at == L'"') {
        for (++at; *at && *at != L'"'; ++at) {
        }
        if (*at) ++at;
    } else {
        while (*at && *at != L' ' && *at != L'\t')
            ++at;
    }
    skip_blanks();
    while (*at && *at != L' ' && *at != L'\t')
        word += *at++;
    skip_blanks();
    return at;
}

std::atomic<bool> forwarded{false};

// The tool's own Ctrl+C goes once to the whole console, this tool included, which then
// answers it by doing nothing.
BOOL WINAPI forward(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (!forwarded.exchange(true)) GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    return TRUE;
}

HANDLE inheritable(DWORD id) {
    HANDLE copy = nullptr;
    const HANDLE h = GetStdHandle(id);
    if (h && h != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return copy;
}

}  // namespace

int wmain() {
    std::wstring mode;
    std::wstring line = rest_of_command_line(mode);
    if (line.empty() || (mode != L"detached" && mode != L"console")) {
        std::fputs("usage: start_program detached|console PROGRAM [ARGUMENTS...]\n", stderr);
        return 125;
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    BOOL started;
    if (mode == L"detached") {
        started =
            CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi);
    } else {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = inheritable(STD_INPUT_HANDLE);
        si.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
        si.hStdError = inheritable(STD_ERROR_HANDLE);
        // A console of its own: Wine starts a program from a Linux pipe without one that could
        // take control events. The streams stay where they were.
        FreeConsole();
        if (!AllocConsole()) {
            std::fprintf(stderr, "AllocConsole: %lu\n", GetLastError());
            return 125;
        }
        SetConsoleCtrlHandler(forward, TRUE);
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    }
    if (!started) {
        std::fprintf(stderr, "CreateProcessW: %lu\n", GetLastError());
        return 125;
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 125;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}
