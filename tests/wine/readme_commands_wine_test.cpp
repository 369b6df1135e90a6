// The README's commands for the administrator of a Windows computer, typed as written at an
// interactive cmd under Wine: each prints before the next prompt, and %ERRORLEVEL% is then its
// exit code. cmd does not wait for a program of the window subsystem typed bare at its prompt,
// so every command there must go through `start /wait`. The command lines come from README.md
// itself, so that the text and this test cannot part.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/child_environment.h"
#include "wine/wine_world.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::windows_path;
using test::WineWorld;

// Where the README has the program unpacked.
constexpr const char* README_FOLDER = "C:\\Program Files\\Kestrelink";

// The README's section for the administrator of a Windows computer.
std::string admin_section() {
    const std::string readme = test::read_file(fs::path(KL_SOURCE_DIR) / "README.md");
    const std::string head = "### For the administrator of a Windows computer";
    const size_t from = readme.find(head);
    if (from == std::string::npos) return "";
    const size_t to = readme.find("\n#", from + head.size());
    return readme.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The commands of the section: the lines of its code block (indented by four blanks; their
// explanations by eight) and every command of the program quoted in the text.
std::vector<std::string> admin_commands(const std::string& section) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t end; (end = section.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = section.substr(at, end - at);
        if (line.starts_with("    ") && line.size() > 4 && line[4] != ' ') out.push_back(line.substr(4));
    }
    // Every other piece between backquotes is quoted; a command names an option.
    for (size_t open = section.find('`'), close; open != std::string::npos; open = section.find('`', close + 1)) {
        close = section.find('`', open + 1);
        if (close == std::string::npos) break;
        const std::string quoted = section.substr(open + 1, close - open - 1);
        if (quoted.find("kestrelink.exe") != std::string::npos && quoted.find(" --") != std::string::npos)
            out.push_back(quoted);
    }
    return out;
}

// `text` with README_FOLDER replaced by `folder`.
std::string in_folder(std::string text, const std::string& folder) {
    for (size_t at; (at = text.find(README_FOLDER)) != std::string::npos;)
        text.replace(at, std::string(README_FOLDER).size(), folder);
    return text;
}

// What a terminal shows of `bytes`: the control sequences of Wine's console left
// out, but a move of the cursor forward (the console's way of writing blanks it has already
// drawn) taken for as many blanks.
std::string shown(const std::string& bytes) {
    static const std::regex control(
        "\x1b(\\[([0-?]*)[ -/]*([@-~])|\\][^\x07\x1b]*(\x07|\x1b\\\\)|[()][0-9A-Za-z]|[=>])");
    std::string out;
    auto from = bytes.begin();
    for (std::sregex_iterator m(bytes.begin(), bytes.end(), control), none; m != none; ++m) {
        out.append(from, (*m)[0].first);
        if ((*m)[3] == "C") out.append((*m)[2].length() ? std::stoul((*m)[2]) : 1, ' ');
        from = (*m)[0].second;
    }
    return out.append(from, bytes.end());
}

TEST(ReadmeCommands, EveryCommandThatStartsTheProgramWaitsForIt) {
    const std::vector<std::string> commands = admin_commands(admin_section());
    ASSERT_FALSE(commands.empty()) << "no administrator's block in README.md";
    std::set<std::string> named;
    for (const std::string& c : commands) {
        if (c.find("kestrelink.exe") == std::string::npos) continue;
        const bool here = c.starts_with("start /wait kestrelink.exe ");
        const bool whole_path =
            c.starts_with(std::string("start \"\" /wait \"") + README_FOLDER + "\\kestrelink.exe\" ");
        EXPECT_TRUE(here || whole_path) << c;
        const size_t option = c.find(" --") + 1;
        named.insert(c.substr(option, c.find(' ', option) - option));
    }
    EXPECT_EQ(named, (std::set<std::string>{"--list", "--scan", "--install-service", "--start-service",
                                            "--uninstall-service", "--purge-folders", "--apply-setup", "--service"}));
}

// An interactive program in a pseudo-terminal of the test's own, as a prompt window holds cmd:
// what the terminal shows (without the control sequences of Wine's console), and lines typed
// into it.
class Terminal {
public:
    // `env` is added to this process's environment.
    Terminal(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
        std::vector<std::string> words = argv, vars = test::environment_with(env);
        std::vector<char*> args = test::null_ended(words), envp = test::null_ended(vars);
        // Wide enough that no line of the test is wrapped. Raw from the start, as Wine's console
        // makes it: a line typed before it has done so keeps its Enter key (CR).
        winsize size{};
        size.ws_row = 50;
        size.ws_col = 250;
        termios mode{};
        cfmakeraw(&mode);
        cfsetspeed(&mode, B38400);
        pid_ = forkpty(&master_, nullptr, &mode, &size);
        if (pid_ == 0) {
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
    }
    ~Terminal() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool started() const { return pid_ > 0; }

    // The place of `text` at or after `from` on the screen, read until it shows; npos when it has
    // not shown within `limit` or the program closed the terminal.
    size_t wait_for(const std::string& text, size_t from, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const std::string now = shown();
            if (const size_t at = now.find(text, from); at != std::string::npos) return at;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(left)) return std::string::npos;
        }
    }

    // The keys of `line`, then Enter.
    void type(const std::string& line) {
        const std::string keys = line + "\r";
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    std::string shown() const { return kestrelink::shown(bytes_); }

private:
    // false once the terminal is closed.
    bool read_some(std::chrono::milliseconds limit) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return true;
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return false;
        bytes_.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    std::string bytes_;
};

// The README's command lines for --list (in the program's folder and by the whole path) and for
// --apply-setup of its choices.txt (there is none: the error escapes, code 3) typed one by one
// at an interactive cmd in a terminal, each at its prompt and followed by
// `echo code=%ERRORLEVEL%`: the program, started by cmd, writes into that terminal, cmd's
// console. The other commands (the service, the task, the firewall, folder rights) are not run.
TEST(ReadmeCommands, TypedAtAPromptEachPrintsBeforeTheNextPromptAndLeavesItsCode) {
    const auto setup = test::wine_setup();
    if (!setup) GTEST_SKIP() << test::NO_WINE;
    const WineWorld world(*setup);
    const fs::path folder = world.root / "Program Files" / "Kestrelink";
    fs::create_directories(folder);
    fs::copy_file(world.exe, folder / "kestrelink.exe");
    const std::string where = windows_path(folder);

    struct Run {
        std::string line;
        std::vector<std::string> shows;  // on the console before the next prompt
        int code;
    };
    std::string cd;
    std::vector<Run> runs;
    for (const std::string& c : admin_commands(admin_section())) {
        if (c.starts_with("cd ")) cd = in_folder(c, where);
        if (c.ends_with(" --list")) runs.push_back({in_folder(c, where), {test::OFFICE, test::PDF}, 0});
        if (c.ends_with(" --apply-setup choices.txt"))
            runs.push_back({c, {"Ошибка: OsError: [WinError 2] ", ": 'choices.txt'"}, 3});
    }
    ASSERT_NE(cd, "") << "README.md does not say to change to the program's folder";
    ASSERT_EQ(runs.size(), 3u) << "README.md lost --list in the folder or by the whole path, or --apply-setup";

    Terminal cmd({setup->wine64.string(), "cmd"}, world.env());
    ASSERT_TRUE(cmd.started());
    ASSERT_NE(cmd.wait_for(">", 0, 60s), std::string::npos) << cmd.shown();
    const std::string prompt = where + ">";
    // What the terminal shows after `line` is typed at the prompt, up to the next prompt.
    auto answer = [&](const std::string& line) {
        const size_t typed_at = cmd.shown().size();
        cmd.type(line);
        const size_t echoed = cmd.wait_for(line, typed_at, 30s);
        if (echoed == std::string::npos) return std::string("<not echoed>");
        const size_t from = echoed + line.size();
        const size_t next = cmd.wait_for(prompt, from, 120s);
        if (next == std::string::npos) return std::string("<no prompt>");
        return cmd.shown().substr(from, next - from);
    };
    ASSERT_NE(answer(cd), "<no prompt>") << cmd.shown();
    static const std::regex echoed("code=(-?[0-9]+)");
    for (const Run& r : runs) {
        SCOPED_TRACE(r.line);
        const std::string shows = answer(r.line);
        for (const std::string& text : r.shows)
            EXPECT_NE(shows.find(text), std::string::npos) << text << " not before the next prompt:\n" << cmd.shown();
        const std::string code = answer("echo code=%ERRORLEVEL%");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(code, m, echoed)) << cmd.shown();
        EXPECT_EQ(std::stoi(m[1]), r.code) << cmd.shown();
    }
    // The error escaped the role: crash.log in the data folder holds it in the same words.
    const std::string crash = test::read_file(world.data / "crash.log");
    EXPECT_NE(crash.find("OsError: [WinError 2] "), std::string::npos) << crash;
    EXPECT_NE(crash.find(": 'choices.txt'"), std::string::npos) << crash;
    EXPECT_EQ(crash.find("No such file"), std::string::npos) << crash;

    // The same command typed bare, as the README had it: cmd is back at its prompt before the
    // program has said anything, and the code is not the program's.
    const std::string bare = "kestrelink.exe --apply-setup choices.txt";
    const std::string shows = answer(bare);
    const std::string code = answer("echo code=%ERRORLEVEL%");
    EXPECT_FALSE(shows.find("OsError") != std::string::npos && code.find("code=3") != std::string::npos) << cmd.shown();
    cmd.type("exit");
}

}  // namespace
}  // namespace kestrelink
