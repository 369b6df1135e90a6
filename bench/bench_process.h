#pragma once
// What the benchmarks share for the servers they start: files written whole, children with an
// environment and a log of their own, ended with what they started, and a second run of the benchmark itself in
// namespaces of its own.
//
// Use:
//     if (::geteuid() == 0 && !bench::inside()) return bench::run_again_inside({"-n"}, argc, argv);
//     pid_t pid = bench::spawn({"nginx", "-c", conf}, {}, work / "nginx.out");
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrelink::bench {

inline constexpr const char* INSIDE = "KL_BENCH_INSIDE";

inline void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Starts `argv` as a child with `env` added to this one's; its output goes to `log`.
inline pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                   const std::filesystem::path& log) {
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        for (const auto& [k, v] : env)
            ::setenv(k.c_str(), v.c_str(), 1);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// Ends a spawned child and the processes it started (LPRng's lpd forks its helpers, nginx its workers), and
// reaps the child.
inline void end_tree(pid_t pid) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child; children >> child;)
        ::kill(child, SIGTERM);
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// This is the run that run_again_inside started.
inline bool inside() {
    return std::getenv(INSIDE) != nullptr;
}

// Runs this benchmark again with the same arguments under unshare with `options` (root only);
// returns 1 when that could not be started.
inline int run_again_inside(const std::vector<std::string>& options, int argc, char** argv) {
    ::setenv(INSIDE, "1", 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> words = {"unshare"};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back(self);
    for (int i = 1; i < argc; ++i)
        words.push_back(argv[i]);
    std::vector<char*> args;
    for (auto& w : words)
        args.push_back(w.data());
    args.push_back(nullptr);
    ::execvp("unshare", args.data());
    std::perror("unshare");
    return 1;
}

}  // namespace kestrelink::bench
