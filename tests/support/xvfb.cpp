#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#ifndef KL_SCREENSHOT_DIR
#define KL_SCREENSHOT_DIR "screenshots"
#endif

namespace kestrelink::test {

namespace {

constexpr auto START_LIMIT = std::chrono::seconds(20);

// Runs `argv` to its end with the standard streams on /dev/null; its exit code.
int run(const std::vector<std::string>& argv) {
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

Xvfb::Xvfb() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        // The server goes with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        ::fcntl(fds[1], F_SETFD, 0);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        const std::string fd = std::to_string(fds[1]);
        // Without -noreset the server resets whenever its last client leaves, and a client that
        // connects during the reset is accepted and then never served: a test polling for a window
        // (connect, look, disconnect) before the program's own connection hung there for good.
        // It listens under its abstract socket name alone, which belongs to the network namespace
        // it runs in, and leaves alone the path /tmp/.X11-unix/XN that every X server of the machine
        // shares: a server in a test's namespace that picked ":N" there would take over that path
        // of the ":N" outside and remove it when it ends (-displayfd writes no lock file).
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-nolisten", "unix",
                 "-screen", "0", "1280x800x24", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The server writes its display number and a line end once it accepts clients.
    std::string number;
    const auto end = std::chrono::steady_clock::now() + START_LIMIT;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[16];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    env_.set("DISPLAY", display_);
}

Xvfb::~Xvfb() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

std::string screenshot_path(const std::string& name) {
    const std::filesystem::path dir(KL_SCREENSHOT_DIR);
    std::filesystem::create_directories(dir);
    return (dir / (name + ".png")).string();
}

std::string save_screenshot(const std::string& name) {
    const std::string png = screenshot_path(name);
    // The dump's name is the process's own: copies of one test run side by side (a test run
    // again in a loop beside the suite) must not convert or remove each other's.
    const std::string dump =
        (std::filesystem::path(KL_SCREENSHOT_DIR) / (name + "." + std::to_string(::getpid()) + ".xwd")).string();
    if (run({"xwd", "-root", "-silent", "-out", dump}) != 0) throw std::runtime_error("xwd failed");
    const int converted = run({"convert", "xwd:" + dump, "png:" + png});
    std::filesystem::remove(dump);
    if (converted != 0) throw std::runtime_error("convert failed");
    return png;
}

std::string picture_colour(const std::string& png, int x, int y) {
    const std::string answer = png + "." + std::to_string(::getpid()) + ".colour";
    const int read = run(
        {"convert", png, "-format", "%[hex:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:" + answer});
    std::ifstream in(answer);
    std::string hex;
    std::getline(in, hex);
    in.close();
    std::filesystem::remove(answer);
    if (read != 0 || hex.size() != 6) throw std::runtime_error("convert did not read " + png);
    for (char& c : hex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "#" + hex;
}

}  // namespace kestrelink::test
