#pragma once
// Child programs: started by argument list only (never through a shell), standard input from
// the null device unless asked otherwise, no window.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/system_file.h"

namespace kestrelink::platform {

struct RunOptions {
    // Nominal limit (scaled by the program's clock). When it passes, the child is killed and
    // TimeoutError is thrown.
    std::optional<std::chrono::nanoseconds> timeout;
    bool capture = true;         // standard output and error captured as bytes; else inherited
    bool inherit_stdin = false;  // this process's standard input instead of the null device
    std::vector<std::pair<std::string, std::string>> env;  // added to the child's environment
};

struct DetachOptions {
    // This process's standard streams instead of the null device, so a program that reports on
    // its own (a Windows tool showing its message) can still be seen from a console.
    bool inherit_streams = false;
    // An open file to start instead of the program argv[0] names, which stays only the name the
    // program is told: what a part verified through the file it opened is what runs, whatever
    // stands at its name by now. Linux starts the descriptor itself (fexecve); Windows starts the
    // name the open file has now, held without letting anyone write or remove it until the child
    // runs, so that only this file can start. The caller keeps the file open until the call returns.
    std::optional<SystemHandle> program = std::nullopt;
    // A folder the caller holds, kept open in the child where it is open here, so that the child
    // reaches the files named in it (FolderHandle::child_path) through the folder itself. Linux
    // needs it handed over; Windows keeps a held folder's name, and hands nothing.
    std::optional<SystemHandle> folder = std::nullopt;
};

struct RunResult {
    uint32_t exit_code = 0;
    std::string out;
    std::string err;
};

class Processes {
public:
    virtual ~Processes() = default;
    // Runs argv[0] (looked up on PATH when it has no slash; on Windows, where a backslash counts
    // too, the Windows tools come from the System folder instead: win32/program_path.h) and waits. A
    // program that cannot be started throws OsError naming it (ENOENT when it is missing); a
    // time-out ends the child and what it started, and throws TimeoutError once the child is gone.
    virtual RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {}) = 0;
    // Starts argv and does not wait; the child outlives this process. Throws OsError.
    virtual void start_detached(const std::vector<std::string>& argv, const DetachOptions& options = {}) = 0;
};

// The installed implementation (the real one unless a test installed another).
Processes& processes();
void set_processes(Processes* p);  // nullptr: the real one again
Processes& native_processes();

// The Windows command line of an argument list: arguments that are empty or hold a blank or a
// tab are quoted; a quote is written as backslash + quote; backslashes before a quote or before
// the closing quote are doubled.
std::string windows_cmdline(const std::vector<std::string>& argv);

// One argument always in double quotes, by the same rule: the text of an elevated start, which
// Windows hands to the program as it stands.
std::string windows_quoted(const std::string& arg);

// The arguments the Windows C run time reads from a command line (without the program's name):
// blanks and tabs separate outside quotes; 2n backslashes before a quote give n and the quote
// opens or closes quoting, 2n+1 give n and a literal quote; other backslashes stay as they are.
std::vector<std::string> windows_argv(const std::string& line);

}  // namespace kestrelink::platform
