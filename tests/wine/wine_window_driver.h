#pragma once
// The window of kestrelink.exe under Wine, driven as a person would, as the Linux window tests
// drive theirs: Tk's `send`, here from tk_send_bridge.exe of the Windows build (a Tk of its own
// under the same Wine server, which reaches the window through the Windows session's Running
// Object Table), whose input and output this object holds. The program has no hook for it.
//
//   WineWindowDriver w(inside.command("tk_send_bridge.exe", {}));
//   ASSERT_TRUE(w.attach(60s));
//   w.eval({".nb", "select"});
//
// Each call waits for its answer, a minute at most (then std::runtime_error); a command that
// fails in the window throws tk::TkError. The bridge ends with the object.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/fd.h"
#include "support/child_environment.h"
#include "support/net_namespace.h"
#include "support/wait_until.h"
#include "support/window_steps.h"
#include "tk/tk_error.h"

namespace kestrelink::test {

class WineWindowDriver : public WindowSteps<WineWindowDriver> {
public:
    using Words = std::vector<std::string>;

    explicit WineWindowDriver(const Namespace::Command& bridge) {
        ::signal(SIGPIPE, SIG_IGN);  // a bridge that ended is an error of the call, not the test's end
        platform::Pipe in = platform::make_pipe(), out = platform::make_pipe();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0);
        posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
        std::vector<std::string> args = bridge.argv, env = environment_with(bridge.env);
        const std::vector<char*> argv = null_ended(args), envp = null_ended(env);
        const int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) throw std::runtime_error("tk_send_bridge did not start");
        to_ = std::move(in.write);
        from_ = std::move(out.read);
    }
    ~WineWindowDriver() {
        to_.reset();  // its input ends: the bridge ends
        if (wait_until([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, std::chrono::seconds(10))) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    WineWindowDriver(const WineWindowDriver&) = delete;
    WineWindowDriver& operator=(const WineWindowDriver&) = delete;

    // Finds the one interpreter of the session that is not the bridge's own; whether one came
    // within `limit`.
    bool attach(std::chrono::milliseconds limit) {
        return wait_until(
            [&] {
                const Words others = ask("attach", {});
                if (others.empty()) return false;
                app_ = others[0];
                return true;
            },
            limit);
    }

    // `command` run in the window, each item one word; its result.
    std::string eval(const Words& command) { return ask("eval", with_app(command)).at(0); }
    Words items(const Words& command) { return ask("items", with_app(command)); }
    // `command` queued in the window's event loop; returns at once.
    void later(const Words& command) { ask("later", with_app(command)); }

    // The system's message box the process `process` shows (its title, its text, then its buttons;
    // "": any process under the Wine server but the bridge); empty while there is none. Tk's boxes
    // are the system's own on Windows.
    Words box(const std::string& process) { return ask("box", {process}); }
    // The top-level windows of the process, or of every process for "" (process, class, "shown"
    // or "hidden", title), for a report.
    Words windows(const std::string& process) { return ask("windows", {process}); }
    // Presses "ok", "yes" or "no" on that box; TkError when there is none.
    void press(const std::string& process, const std::string& button) { ask("press", {process, button}); }

private:
    Words with_app(const Words& command) const {
        Words fields = {app_};
        fields.insert(fields.end(), command.begin(), command.end());
        return fields;
    }

    Words ask(const std::string& word, const Words& fields) {
        std::string message = word + " " + std::to_string(fields.size()) + "\n";
        for (const std::string& f : fields)
            message += std::to_string(f.size()) + "\n" + f;
        for (size_t put = 0; put < message.size();) {
            const ssize_t n = ::write(to_.get(), message.data() + put, message.size() - put);
            if (n <= 0) throw std::runtime_error("tk_send_bridge took no request");
            put += static_cast<size_t>(n);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        const std::string answer = line(deadline);
        const size_t blank = answer.find(' ');
        if (blank == std::string::npos) throw std::runtime_error("tk_send_bridge: " + answer);
        Words out(std::stoul(answer.substr(blank + 1)));
        for (std::string& f : out)
            f = bytes(std::stoul(line(deadline)), deadline);
        if (answer.substr(0, blank) == "error") throw tk::TkError(out.empty() ? "" : out[0], "NONE");
        return out;
    }

    // The next line of the answer, without its line break.
    std::string line(std::chrono::steady_clock::time_point deadline) {
        std::string text;
        for (;;) {
            const size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                text = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return text;
            }
            fill(deadline);
        }
    }
    std::string bytes(size_t n, std::chrono::steady_clock::time_point deadline) {
        while (buffer_.size() < n)
            fill(deadline);
        std::string text = buffer_.substr(0, n);
        buffer_.erase(0, n);
        return text;
    }
    void fill(std::chrono::steady_clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{from_.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            throw std::runtime_error("tk_send_bridge gave no answer within a minute");
        char chunk[65536];
        const ssize_t n = ::read(from_.get(), chunk, sizeof chunk);
        if (n <= 0) throw std::runtime_error("tk_send_bridge ended");
        buffer_.append(chunk, static_cast<size_t>(n));
    }

    pid_t pid_ = -1;
    platform::Fd to_, from_;
    std::string buffer_;
    std::string app_;
};

}  // namespace kestrelink::test
