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

// An update feed on this machine that serves nothing: port 1 of the loopback refuses at once.
inline constexpr const char* LOOPBACK_FEED = "http://127.0.0.1:1/";

// Whole-process tests never ask a name server. The service's own lookup is the update feed's
// (its built-in one, two minutes after start), so every data folder the binary starts on gets a
// feed on a loopback address: config.json is written with LOOPBACK_FEED when missing, and the key
// is added to one that lacks it (or has it empty). Throws std::logic_error, before anything
// starts, for a feed whose host is no loopback address or a config.json that is unreadable (the
// service would fall back to the built-in feed). A folder that cannot be made is left as it is:
// no role can start on it.
void give_loopback_feed(const std::filesystem::path& data_dir);

class KestrelinkProcess {
public:
    // Starts the executable `binary` with `args`; `env` is added to (or replaces in) this process's environment.
    // When `env` names a data folder (KESTRELINK_DIR) it gets a loopback feed first (give_loopback_feed);
    // a Windows path there (the program under Wine) must lie on drive Z:, Wine's view of "/".
    // Standard output and error go to files in `out_dir`. `descriptor_limit`, when given, is the
    // child's limit of open descriptors, soft and hard alike (so it cannot raise it).
    KestrelinkProcess(const std::string& binary, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::filesystem::path& out_dir,
                      std::optional<size_t> descriptor_limit = std::nullopt);
    ~KestrelinkProcess();  // kills the child when it still runs
    KestrelinkProcess(const KestrelinkProcess&) = delete;
    KestrelinkProcess& operator=(const KestrelinkProcess&) = delete;

    // Waits at most `limit` for the end; the exit code, or nullopt when it still runs.
    std::optional<int> wait(std::chrono::milliseconds limit);
    void signal(int sig);
    // The child's process id (its /proc entry while it runs).
    pid_t pid() const { return pid_; }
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
