#include "platform/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/linux/fd.h"
#include "platform/linux/processes.h"
#include "platform/run_timeout.h"
#include "platform/threads.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/lasting.h"

extern char** environ;

namespace kestrelink::platform {

namespace {

// The Windows tools are found on PATH like any program; a name with a slash is taken as a path.
std::string find_program(const std::string& name) {
    if (name.empty()) throw os_error(ENOENT, name);
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    throw os_error(ENOENT, name);
}

// Everything the child needs, prepared before the fork: after it only async-signal-safe
// calls are allowed.
struct ChildPlan {
    std::string path;
    std::vector<std::string> args, env;
    std::vector<char*> argv, envp;

    // The open file to start instead of `path` (DetachOptions::program): a descriptor of its own
    // above the standard streams, so that moving those cannot take its place.
    Fd program;

    // The folder handed to the child under its own number (DetachOptions::folder); -1: none.
    int folder = -1;

    ChildPlan(const std::vector<std::string>& argv_in, const std::vector<std::pair<std::string, std::string>>& extra,
              const DetachOptions& detach = {})
        : path(detach.program ? std::string() : find_program(argv_in.empty() ? std::string() : argv_in[0])),
          args(argv_in) {
        const std::string name = argv_in.empty() ? std::string() : argv_in[0];
        if (detach.program) {
            program = Fd(::fcntl(*detach.program, F_DUPFD_CLOEXEC, 3));
            if (!program.valid()) throw os_error(errno, name);
        }
        if (detach.folder) {
            // The standard streams take 0 to 2 in the child: a folder there would be lost.
            if (*detach.folder < 3) throw os_error(EBADF, name);
            folder = *detach.folder;
        }
        for (char** e = environ; e && *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const auto& [k, v] : extra)
                replaced = replaced || k == name;
            if (!replaced) env.push_back(std::move(entry));
        }
        for (const auto& [k, v] : extra)
            env.push_back(k + "=" + v);
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }
};

void move_fd(int from, int to) {
    if (from < 0) return;
    if (from == to) {
        fcntl(to, F_SETFD, 0);
    } else {
        dup2(from, to);
    }
}

[[noreturn]] void exec_child(const ChildPlan& plan, int in_fd, int out_fd, int err_fd, int report_fd) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);
    move_fd(in_fd, 0);
    move_fd(out_fd, 1);
    move_fd(err_fd, 2);
    // Listening sockets and files of this process must not live on in the child.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (plan.folder >= 0) fcntl(plan.folder, F_SETFD, 0);
    if (plan.program.valid()) {
        // A script's interpreter reads the script through /dev/fd/N: that descriptor alone
        // stays open across the start.
        fcntl(plan.program.get(), F_SETFD, 0);
        fexecve(plan.program.get(), plan.argv.data(), plan.envp.data());
    } else {
        execve(plan.path.c_str(), plan.argv.data(), plan.envp.data());
    }
    int e = errno;
    [[maybe_unused]] ssize_t n = ::write(report_fd, &e, sizeof e);
    _exit(127);
}

// Waits for the child's report: end of file when exec succeeded, the error number otherwise.
int exec_result(int report_fd) {
    int e = 0;
    ssize_t n;
    do {
        n = ::read(report_fd, &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof e) ? e : 0;
}

uint32_t exit_code_of(int status) {
    if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
    return 0;
}

int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

Fd open_null() {
    Fd fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!fd.valid()) throw os_error(errno, "/dev/null");
    return fd;
}

// Starts the plan's program in a process group of its own, with its standard streams on the
// given descriptors (-1: this process's). Throws OsError, the child reaped, when it cannot start.
pid_t spawn(const ChildPlan& plan, int in_fd, int out_fd, int err_fd, const std::string& name) {
    Pipe report = make_pipe();
    const pid_t pid = fork();
    if (pid < 0) throw os_error(errno, name);
    if (pid == 0) {
        setpgid(0, 0);
        exec_child(plan, in_fd, out_fd, err_fd, report.write.get());
    }
    // Both sides set the group, so a kill after a time-out never misses it.
    setpgid(pid, pid);
    report.write.reset();
    if (int e = exec_result(report.read.get())) {
        reap(pid);
        throw os_error(e, name);
    }
    return pid;
}

class LinuxProcesses : public Processes {
public:
    RunResult run(const std::vector<std::string>& argv, const RunOptions& options) override {
        ChildPlan plan(argv, options.env);
        const Fd null_fd = open_null();
        Pipe out, err;
        if (options.capture) {
            out = make_pipe();
            err = make_pipe();
        }
        const pid_t pid =
            spawn(plan, options.inherit_stdin ? -1 : null_fd.get(), out.write.get(), err.write.get(), argv[0]);
        out.write.reset();
        err.write.reset();

        std::optional<std::chrono::steady_clock::time_point> deadline;
        if (options.timeout) deadline = std::chrono::steady_clock::now() + clock().scaled(*options.timeout);

        Fd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
        RunResult result;
        std::optional<int> status;
        std::string* sinks[2] = {&result.out, &result.err};
        Fd* sources[2] = {&out.read, &err.read};
        while (!status || out.read.get() >= 0 || err.read.get() >= 0) {
            if (!status) {
                int st = 0;
                pid_t r = waitpid(pid, &st, WNOHANG);
                if (r == pid) status = st;
            }
            std::vector<pollfd> fds;
            for (Fd* s : sources)
                if (s->get() >= 0) fds.push_back({s->get(), POLLIN, 0});
            if (!status && pidfd.get() >= 0) fds.push_back({pidfd.get(), POLLIN, 0});
            if (status && fds.empty()) break;

            int wait_ms = -1;
            if (pidfd.get() < 0 && !status) wait_ms = 20;  // no process descriptor: look again soon
            if (deadline) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    kill(-pid, SIGKILL);
                    if (!status) {
                        kill(pid, SIGKILL);
                        reap(pid);
                    }
                    throw run_timeout(argv[0], *options.timeout);
                }
                wait_ms =
                    wait_ms < 0 ? static_cast<int>(left.count()) : std::min(wait_ms, static_cast<int>(left.count()));
            }
            int n = poll(fds.data(), fds.size(), wait_ms);
            if (n < 0 && errno != EINTR) throw os_error(errno);
            for (int i = 0; i < 2; ++i) {
                Fd& src = *sources[i];
                if (src.get() < 0) continue;
                for (const pollfd& p : fds) {
                    if (p.fd != src.get() || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    char buf[65536];
                    ssize_t got = ::read(src.get(), buf, sizeof buf);
                    if (got > 0) {
                        sinks[i]->append(buf, static_cast<size_t>(got));
                    } else if (got == 0 || errno != EINTR) {
                        src.reset();
                    }
                    break;
                }
            }
        }
        result.exit_code = exit_code_of(*status);
        return result;
    }

    void start_detached(const std::vector<std::string>& argv, const DetachOptions& options) override {
        ChildPlan plan(argv, {}, options);
        const Fd null_fd = open_null();
        const int stream = options.inherit_streams ? -1 : null_fd.get();
        Pipe report = make_pipe();
        pid_t pid = fork();
        if (pid < 0) throw os_error(errno, argv[0]);
        if (pid == 0) {
            // A session of its own, and a grandchild that init adopts: nothing ties it to us.
            setsid();
            pid_t grandchild = fork();
            if (grandchild == 0) exec_child(plan, stream, stream, stream, report.write.get());
            if (grandchild < 0) {
                int e = errno;
                [[maybe_unused]] ssize_t n = ::write(report.write.get(), &e, sizeof e);
            }
            _exit(0);
        }
        report.write.reset();
        reap(pid);
        if (int e = exec_result(report.read.get())) throw os_error(e, argv[0]);
    }
};

}  // namespace

pid_t start_child(const std::vector<std::string>& argv) {
    const ChildPlan plan(argv, {});
    const Fd null_fd = open_null();
    return spawn(plan, null_fd.get(), -1, -1, argv.front());
}

std::optional<uint32_t> wait_for_at_most(pid_t pid, std::chrono::nanoseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + clock().scaled(limit);
    const Fd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return exit_code_of(status);
        if (r < 0 && errno != EINTR) throw os_error(errno);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // Without a process descriptor the child is looked at again soon.
        pollfd p{pidfd.get(), POLLIN, 0};
        const int wait_ms = static_cast<int>(std::min<long long>(left.count(), pidfd.valid() ? 1 << 30 : 20));
        if (poll(&p, pidfd.valid() ? 1 : 0, wait_ms) < 0 && errno != EINTR) throw os_error(errno);
    }
    // Still running: it goes on unobserved, and is collected when it ends instead of lingering.
    start_daemon("child-wait", [pid] { reap(pid); });
    return std::nullopt;
}

Processes& native_processes() {
    static Lasting<LinuxProcesses> p;
    return p.get();
}

}  // namespace kestrelink::platform
