#include "support/process_watch.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include "util/win32/win_handle.h"
#else
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#endif

namespace kestrelink::test {

#ifdef _WIN32

namespace {

// When the process of `h` started, in FILETIME units; 0 when that is not known.
uint64_t start_of(HANDLE h) {
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!GetProcessTimes(h, &created, &ended, &kernel, &user)) return 0;
    return ULARGE_INTEGER{{created.dwLowDateTime, created.dwHighDateTime}}.QuadPart;
}

// The process with the number, to wait on and ask when it started; empty when there is none.
WinHandle open_process(DWORD pid) {
    return WinHandle(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
}

}  // namespace

bool running(pid_t pid, uint64_t started) {
    const WinHandle h = open_process(static_cast<DWORD>(pid));
    return h && WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT && (started == 0 || start_of(h.get()) == started);
}

// Windows has no process groups: the group of a stand-in is the stand-in and the processes it
// started. A child of the one meant started after it, and before any later process that took
// its number.
bool group_running(pid_t pgid, uint64_t started) {
    if (running(pgid, started)) return true;
    uint64_t taken_over = UINT64_MAX;
    if (started != 0) {
        const WinHandle now_there = open_process(static_cast<DWORD>(pgid));
        const uint64_t its_start = now_there ? start_of(now_there.get()) : 0;
        if (its_start != 0) taken_over = its_start;
    }
    const WinHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    bool found = false;
    for (BOOL ok = Process32FirstW(snapshot.get(), &e); ok && !found; ok = Process32NextW(snapshot.get(), &e)) {
        if (e.th32ParentProcessID != static_cast<DWORD>(pgid)) continue;
        const WinHandle child = open_process(e.th32ProcessID);
        if (!child) continue;
        const uint64_t child_start = start_of(child.get());
        found =
            child_start >= started && child_start < taken_over && WaitForSingleObject(child.get(), 0) == WAIT_TIMEOUT;
    }
    return found;
}

#else

namespace {

struct Stat {
    char state = '?';
    pid_t pgrp = 0;
};

// /proc/<pid>/stat: "pid (name) state ppid pgrp ..."; the name may hold blanks and brackets.
bool read_stat(const std::filesystem::path& file, Stat& out) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos) return false;
    std::istringstream rest(text.substr(paren + 1));
    pid_t ppid = 0;
    return static_cast<bool>(rest >> out.state >> ppid >> out.pgrp);
}

}  // namespace

bool running(pid_t pid, uint64_t) {
    if (kill(pid, 0) != 0) return false;
    Stat st;
    return !read_stat("/proc/" + std::to_string(pid) + "/stat", st) || st.state != 'Z';
}

bool group_running(pid_t pgid, uint64_t) {
    if (kill(-pgid, 0) != 0) return false;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        Stat st;
        if (read_stat(e.path() / "stat", st) && st.pgrp == pgid && st.state != 'Z') return true;
    }
    return false;
}

#endif

}  // namespace kestrelink::test
