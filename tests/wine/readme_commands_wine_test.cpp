// The README's commands for the administrator of a Windows computer, typed as written at an
// interactive cmd under Wine: each prints before the next prompt, and %ERRORLEVEL% is then its
// exit code. cmd does not wait for a program of the window subsystem typed bare at its prompt,
// so every command there must go through `start /wait`. The command lines come from README.md
// itself, so that the text and this test cannot part.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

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

// What a terminal shows of `bytes`: without the control sequences of Wine's console.
std::string shown(const std::string& bytes) {
    static const std::regex control("\x1b(\\[[0-?]*[ -/]*[@-~]|\\][^\x07\x1b]*(\x07|\x1b\\\\)|[()][0-9A-Za-z]|[=>])");
    return std::regex_replace(bytes, control, "");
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

// The README's command lines for --list (in the program's folder and by the whole path) and for
// --apply-setup of its choices.txt (there is none: an error escapes, code 3) fed to an
// interactive cmd through its standard input, each followed by `echo code=%ERRORLEVEL%`. A
// pseudo-terminal is cmd's console, as a prompt window's is: the program, started by cmd, writes
// into it. The others (services, the firewall, folder rights) are not run.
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

    // Typed ahead at once: cmd reads a line only when it is back at its prompt.
    std::string typed = cd + "\r";
    for (const Run& r : runs)
        typed += r.line + "\recho code=%ERRORLEVEL%\r";
    typed += "exit\r";
    test::write_file(world.root / "typed", typed);
    const auto r = test::run_kestrelink("/bin/sh",
                                        {"-c", "exec /usr/bin/script -qec \"$0 cmd\" /dev/null < \"$1\"",
                                         setup->wine64.string(), (world.root / "typed").string()},
                                        world.env(), 180s);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string screen = shown(r.out);

    // What lies between one prompt in the program's folder and the next: the first follows cd.
    const std::string prompt = where + ">";
    std::vector<std::string> answers;
    size_t at = screen.find(prompt);
    while (at != std::string::npos) {
        const size_t next = screen.find(prompt, at + prompt.size());
        answers.push_back(
            screen.substr(at + prompt.size(), next == std::string::npos ? next : next - at - prompt.size()));
        at = next;
    }
    ASSERT_GE(answers.size(), 2 * runs.size()) << screen;
    static const std::regex echoed("code=(-?[0-9]+)");
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].line);
        for (const std::string& text : runs[i].shows)
            EXPECT_NE(answers[2 * i].find(text), std::string::npos) << text << " not before the next prompt:\n"
                                                                    << screen;
        std::smatch code;
        ASSERT_TRUE(std::regex_search(answers[2 * i + 1], code, echoed)) << screen;
        EXPECT_EQ(std::stoi(code[1]), runs[i].code) << screen;
    }
    // The error escaped the role: crash.log in the data folder holds it in the same words.
    const std::string crash = test::read_file(world.data / "crash.log");
    EXPECT_NE(crash.find("OsError: [WinError 2] "), std::string::npos) << crash;
    EXPECT_NE(crash.find(": 'choices.txt'"), std::string::npos) << crash;
    EXPECT_EQ(crash.find("No such file"), std::string::npos) << crash;
}

}  // namespace
}  // namespace kestrelink
