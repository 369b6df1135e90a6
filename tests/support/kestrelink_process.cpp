/*
 * Starts a program as a child with fork and execv, its output going to two files, and lets a test
 * wait for it, signal it and read what it wrote. Before the fork, the config in the data folder is
 * made to name a loopback feed. code_ is set once waitpid has reaped the child; until then the
 * process id is still the child's, which signal and the destructor rely on. run_kestrelink goes
 * through all the steps for a single run.
 */
#include "support/kestrelink_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/wine_path.h"
#include "util/ip.h"
#include "util/json.h"
#include "util/url.h"

namespace kestrelink::test {

namespace {

// The host of a URL when it is an address on the loopback; nothing for a name or any other address.
bool loopback_url(const std::string& url) {
    std::string host = url_netloc(url);
    host = host.substr(host.rfind('@') == std::string::npos ? 0 : host.rfind('@') + 1);
    if (host.starts_with('['))
        host = host.substr(1, host.find(']') - 1);
    else
        host = host.substr(0, host.find(':'));
    const auto ip = parse_ip(host);
    return ip && is_loopback(*ip);
}

}  // namespace

void give_loopback_feed(const std::filesystem::path& data_dir) {
    const auto path = data_dir / "config.json";
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec) return;
    Json cfg = Json::object();
    if (std::filesystem::exists(path)) {
        try {
            cfg = json_parse(read_file(path));
        } catch (const std::exception& e) {
            throw std::logic_error("a whole-process test needs a readable " + path.string() + ": " + e.what());
        }
        if (!cfg.is_object()) throw std::logic_error(path.string() + " holds no object");
    }
    // A loopback feed already there is kept and the file left untouched; a missing, null or empty
    // one falls through to be filled in.
    const auto feed = cfg.find("update_feed");
    if (feed != cfg.end() && feed->is_string() && !feed->get<std::string>().empty()) {
        if (!loopback_url(feed->get<std::string>()))
            throw std::logic_error("update_feed outside the loopback: " + feed->get<std::string>());
        return;
    }
    if (feed != cfg.end() && !feed->is_null() && !feed->is_string())
        throw std::logic_error("update_feed that is no text: " + json_dump(*feed));
    cfg["update_feed"] = LOOPBACK_FEED;
    write_file(path, json_dump(cfg, {.indent = 2, .crlf = true}));
}

KestrelinkProcess::KestrelinkProcess(const std::string& binary, const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env,
                                     const std::filesystem::path& out_dir, std::optional<size_t> descriptor_limit)
    : out_(out_dir / "stdout.txt"), err_(out_dir / "stderr.txt") {
    // Done before the fork, so that a throw leaves no child behind.
    if (auto data = env.find("KESTRELINK_DIR"); data != env.end() && !data->second.empty()) {
        // The program under Wine gets its data folder as a Windows path on drive Z:.
        if (is_windows_drive_path(data->second)) {
            const auto linux_dir = linux_path_of_wine(data->second);
            if (!linux_dir) throw std::logic_error("a data folder off drive Z: has no Linux path: " + data->second);
            give_loopback_feed(*linux_dir);
        } else {
            give_loopback_feed(data->second);
        }
    }
    std::filesystem::create_directories(out_dir);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        for (const auto& [k, v] : env)
            ::setenv(k.c_str(), v.c_str(), 1);
        int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int n = ::open("/dev/null", O_RDONLY);
        // _exit rather than exit, so the child neither runs the parent's exit handlers nor flushes
        // its copied stdio buffers. The test sees 127 when a file cannot be opened or the program
        // cannot be executed, 126 when the limit cannot be set.
        if (o < 0 || e < 0 || n < 0) ::_exit(127);
        // Set after the opens, which a low limit could otherwise make fail; descriptors already
        // open stay valid.
        if (descriptor_limit) {
            const rlimit lim{static_cast<rlim_t>(*descriptor_limit), static_cast<rlim_t>(*descriptor_limit)};
            if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(126);
        }
        ::dup2(n, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<std::string> all{binary};
        all.insert(all.end(), args.begin(), args.end());
        // The pointers lead into the strings of `all`, which must not change from here on; execv
        // needs the null at the end.
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
}

KestrelinkProcess::~KestrelinkProcess() {
    // A reaped child's id may belong to another process by now, so it is not touched. Otherwise
    // SIGKILL, which cannot be caught, comes before the blocking waitpid.
    if (!code_) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
}

std::optional<int> KestrelinkProcess::wait(std::chrono::milliseconds limit) {
    // A child can be reaped only once, so later calls answer from the stored code.
    if (code_) return code_;
    auto end = std::chrono::steady_clock::now() + limit;
    // Looks at least once, even with a limit of zero.
    do {
        int st = 0;
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // A child ended by a signal gives 128 plus its number, as in a shell: SIGKILL (9)
            // gives 137.
            code_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return code_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

void KestrelinkProcess::signal(int sig) {
    if (!code_) ::kill(pid_, sig);
}

std::string KestrelinkProcess::out() const {
    // A file that cannot be read counts as empty output.
    try {
        return read_file(out_);
    } catch (...) {
        return {};
    }
}

std::string KestrelinkProcess::err() const {
    try {
        return read_file(err_);
    } catch (...) {
        return {};
    }
}

RunOutcome run_kestrelink(const std::string& binary, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, std::chrono::milliseconds limit) {
    // Declared before the process so that it is destroyed after it: a child that ran out of time
    // is killed before its output folder goes.
    TempDir out;
    KestrelinkProcess p(binary, args, env, out.path());
    auto code = p.wait(limit);
    return {code ? *code : -1, p.out(), p.err()};
}

bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        // Checked before the clock, so the condition gets one try even with a limit of zero.
        if (check()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace kestrelink::test
