#pragma once
// The kestrelink executable started as a child with its own data and spool folders, for
// whole-process tests.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kestrelink::test {

// A free TCP port on this machine (bound on "::" for a moment, then released).
int free_tcp_port();
// A free UDP port on 0.0.0.0.
int free_udp_port();

class KestrelinkProcess {
public:
    // Starts the executable `binary` with `args`; `env` is added to (or replaces in) this process's environment.
    // Standard output and error go to files in `out_dir`.
    KestrelinkProcess(const std::string& binary, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::filesystem::path& out_dir);
    ~KestrelinkProcess();  // kills the child when it still runs
    KestrelinkProcess(const KestrelinkProcess&) = delete;
    KestrelinkProcess& operator=(const KestrelinkProcess&) = delete;

    // Waits at most `limit` for the end; the exit code, or nullopt when it still runs.
    std::optional<int> wait(std::chrono::milliseconds limit);
    void signal(int sig);
    std::string out() const;
    std::string err() const;

private:
    pid_t pid_ = -1;
    std::optional<int> code_;
    std::filesystem::path out_, err_;
};

// Runs the executable to its end (at most `limit`) and answers its exit code (-1 on time-out).
struct RunOutcome {
    int code;
    std::string out;
    std::string err;
};
RunOutcome run_kestrelink(const std::string& binary, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env,
                          std::chrono::milliseconds limit = std::chrono::seconds(20));

// Polls `check` every 50 ms until it holds or `limit` passes.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace kestrelink::test
