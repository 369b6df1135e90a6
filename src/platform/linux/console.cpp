#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/linux/fd.h"
#include "platform/threads.h"
#include "util/errors.h"
#include "util/lasting.h"
#include "util/log.h"

namespace kestrelink::platform {

namespace {

// The signal handler may only write a byte; a thread of its own reads it and runs the
// program's handler, as a console control handler runs on a thread of its own on Windows. The
// handler reaches the pipe through this copy of its number: the console owns the pipe.
std::atomic<int> interrupt_write{-1};

void on_signal(int) {
    int saved = errno;
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(interrupt_write.load(), &b, 1);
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
                // open answers the lowest free number, which is this one; it stays open.
                Fd got(::open("/dev/null", O_RDWR));
                if (got.get() == fd) {
                    got.release();
                } else if (got.valid()) {
                    ::dup2(got.get(), fd);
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
        if (!interrupts_.read.valid()) {
            try {
                interrupts_ = make_pipe();
            } catch (const OsError&) {
                return;
            }
            interrupt_write = interrupts_.write.get();
            start_daemon("interrupts", [this] { watch(); });
        }
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }

    void set_app_user_model_id(const std::string&) override {}

    // X11 leaves scaling to the toolkit.
    void declare_dpi_aware() override {}

private:
    void watch() {
        for (;;) {
            char b;
            ssize_t n = ::read(interrupts_.read.get(), &b, 1);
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
    Pipe interrupts_;  // kept open until the process ends
};

}  // namespace

Console& native_console() {
    static Lasting<LinuxConsole> c;
    return c.get();
}

}  // namespace kestrelink::platform
