/*
 * Checks how argument lists become Windows command lines and back. windows_cmdline joins a list,
 * quoting where needed, windows_quoted quotes a single argument in every case, and windows_argv
 * splits a line again. The tables fix the exact text and feed it back through windows_argv, so the
 * two directions have to agree.
 */
#include <gtest/gtest.h>

#include "platform/processes.h"

namespace kestrelink::platform {
namespace {

TEST(WindowsCmdline, Table) {
    struct Case {
        std::vector<std::string> argv;
        std::string line;
    } cases[] = {
        {{"powershell", "-NoProfile"}, "powershell -NoProfile"},
        {{"a", ""}, "a \"\""},
        {{"two words"}, "\"two words\""},
        {{"tab\there"}, "\"tab\there\""},
        {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
        {{"q\"q"}, "q\\\"q"},
        {{"C:\\dir\\"}, "C:\\dir\\"},
        {{"C:\\my dir\\"}, "\"C:\\my dir\\\\\""},
        {{"a\\\\\"b"}, "a\\\\\\\\\\\"b"},
        {{"rundll32", "printui.dll,PrintUIEntry", "/n", "Принтер «Кухня»"},
         "rundll32 printui.dll,PrintUIEntry /n \"Принтер «Кухня»\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows_cmdline(c.argv), c.line);
        EXPECT_EQ(windows_argv(c.line), c.argv) << c.line;
    }
}

TEST(WindowsCmdline, RoundTrips) {
    std::vector<std::string> pieces = {"", " ", "\t", "\\", "\\\\", "\"", "a", "ж", "\\\"", "x y", "'"};
    // Every argument of up to three pieces, in one command line.
    std::vector<std::string> argv;
    // 11 pieces in three places give 1331 arguments, empty ones included.
    for (const auto& a : pieces)
        for (const auto& b : pieces)
            for (const auto& c : pieces)
                argv.push_back(a + b + c);
    EXPECT_EQ(windows_argv(windows_cmdline(argv)), argv);
}

// Always quoted, else the same rule: blanks, quotes and trailing backslashes all come back.
TEST(WindowsQuoted, Table) {
    struct Case {
        std::string arg, text;
    } cases[] = {
        {"", "\"\""},
        {"--add-printer", "\"--add-printer\""},
        {"C:\\Temp\\kl-job-1.json", "\"C:\\Temp\\kl-job-1.json\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir\\", "\"C:\\dir\\\\\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows_quoted(c.arg), c.text);
        EXPECT_EQ(windows_argv(c.text), std::vector<std::string>{c.arg}) << c.text;
    }
}

// What other programs write, read as the C run time reads it.
TEST(WindowsArgv, Table) {
    // An empty line gives no arguments, but a pair of quotes gives one empty argument.
    struct Case {
        std::string line;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a  b\tc", {"a", "b", "c"}},
        {"\"\"", {""}},
        {"x\"y z\"w", {"xy zw"}},
        {"\\\\server\\share", {"\\\\server\\share"}},
        {"\"unclosed quote", {"unclosed quote"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windows_argv(c.line), c.args) << c.line;
}

}  // namespace
}  // namespace kestrelink::platform
