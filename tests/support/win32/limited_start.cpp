// Starts a program with the limited half of this process's split logon, as Explorer starts what
// an administrator opens without "Run as administrator", and ends with its exit code. Wine runs
// every program with the elevated half: the window tests start kestrelink.exe through this, as
// the shipped program is started on a desktop.
//     limited_start PROGRAM [ARGS...]   the rest of this command line is the program's own
// The program goes with this one (a job that ends it when the last handle to it closes); it
// inherits the standard streams. Exit 120 when it cannot be started, the reason on standard error.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr int CANNOT_START = 120;

int fail(const char* what) {
    std::fprintf(stderr, "limited_start: %s: error %lu\n", what, GetLastError());
    return CANNOT_START;
}

// This program's command line without its own name (quoted or not) and the blanks after it.
std::wstring rest_of_command_line() {
    const std::wstring all = GetCommandLineW();
    size_t at = 0;
    if (!all.empty() && all[0] == L'"') {
        at = all.find(L'"', 1);
        at = at == std::wstring::npos ? all.size() : at + 1;
    } else {
        at = all.find_first_of(L" \t");
        if (at == std::wstring::npos) at = all.size();
    }
    at = all.find_first_not_of(L" \t", at);
    return at == std::wstring::npos ? std::wstring() : all.substr(at);
}

}  // namespace

int wmain() {
    std::wstring command = rest_of_command_line();
    if (command.empty()) {
        std::fputs("usage: limited_start PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &own)) return fail("own token");
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    if (!GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size)) return fail("linked token");
    HANDLE limited = nullptr;
    if (!DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, &limited))
        return fail("primary token");
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return fail("job");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return fail("job limits");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessAsUserW(limited, nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                              nullptr, &si, &pi))
        return fail("start");
    if (!AssignProcessToJobObject(job, pi.hProcess)) {
        TerminateProcess(pi.hProcess, CANNOT_START);
        return fail("job of the program");
    }
    ResumeThread(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = CANNOT_START;
    GetExitCodeProcess(pi.hProcess, &code);
    return static_cast<int>(code);
}
