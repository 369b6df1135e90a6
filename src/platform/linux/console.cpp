#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/seam.h"
#include "util/log.h"

namespace kestrelink::platform {

namespace {

// The signal handler may only write a byte; a thread of its own reads it and runs the
// program's handler, as a console control handler runs on a thread of its own on Windows.
int interrupt_pipe[2] = {-1, -1};

void on_signal(int) {
    int saved = errno;
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(interrupt_pipe[1], &b, 1);
    errno = saved;
}

class LinuxConsole : public Console {
public:
    // A terminal program here always has its parent's terminal already.
    bool attach_parent_console() override { return isatty(STDOUT_FILENO) || isatty(STDERR_FILENO); }

    void repair_std_handles() override {
        // A console copy into a pipe whose reader has gone must fail like any write, not end the
        // service; child processes get the default reaction back before they start.
        signal(SIGPIPE, SIG_IGN);
        for (int fd = 0; fd <= 2; ++fd) {
            if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
                // open answers the lowest free number, which is this one.
                int got = ::open("/dev/null", O_RDWR);
                if (got >= 0 && got != fd) {
                    ::dup2(got, fd);
                    ::close(got);
                }
            }
        }
    }

    void set_interrupt_handler(std::function<void()> on_interrupt) override {
        std::lock_guard lock(mu_);
        handler_ = std::move(on_interrupt);
        if (!handler_) {
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            return;
        }
        if (!started_) {
            if (pipe2(interrupt_pipe, O_CLOEXEC) != 0) return;
            started_ = true;
            std::thread([this] { watch(); }).detach();
        }
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }

    void set_app_user_model_id(const std::string&) override {}

private:
    void watch() {
        for (;;) {
            char b;
            ssize_t n = ::read(interrupt_pipe[0], &b, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            try {
                std::function<void()> h;
                {
                    std::lock_guard lock(mu_);
                    h = handler_;
                }
                if (h) h();
            } catch (const std::exception& e) {
                log_error("Прерывание: {}", e.what());
            } catch (...) {
                log_error("Прерывание: неизвестная ошибка");
            }
        }
    }

    std::mutex mu_;
    std::function<void()> handler_;
    bool started_ = false;
};

}  // namespace

Console& native_console() {
    static Lasting<LinuxConsole> c;
    return c.get();
}

}  // namespace kestrelink::platform
