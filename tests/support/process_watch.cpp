#include "support/process_watch.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
#else
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#endif

namespace kestrelink::test {

#ifdef _WIN32

bool running(pid_t pid) {
    const HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) return false;
    const bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return alive;
}

// Windows has no process groups: the group of a stand-in is the stand-in and the processes it
// started.
bool group_running(pid_t pgid) {
    if (running(pgid)) return true;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    bool found = false;
    for (BOOL ok = Process32FirstW(snapshot, &e); ok && !found; ok = Process32NextW(snapshot, &e))
        found = e.th32ParentProcessID == static_cast<DWORD>(pgid) && running(static_cast<pid_t>(e.th32ProcessID));
    CloseHandle(snapshot);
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

bool running(pid_t pid) {
    if (kill(pid, 0) != 0) return false;
    Stat st;
    return !read_stat("/proc/" + std::to_string(pid) + "/stat", st) || st.state != 'Z';
}

bool group_running(pid_t pgid) {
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
