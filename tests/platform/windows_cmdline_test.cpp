#include <gtest/gtest.h>

#include "platform/processes.h"

namespace kestrelink::platform {
namespace {

// How the Windows C run time splits a command line: blanks and tabs separate outside quotes;
// 2n backslashes before a quote give n and the quote toggles quoting; 2n+1 give n and a literal
// quote; other backslashes are literal.
std::vector<std::string> parse(const std::string& line) {
    std::vector<std::string> args;
    std::string cur;
    bool in_arg = false, quoted = false;
    for (size_t i = 0; i < line.size();) {
        char c = line[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (in_arg) args.push_back(cur);
            cur.clear();
            in_arg = false;
            ++i;
            continue;
        }
        in_arg = true;
        if (c == '\\') {
            size_t n = 0;
            while (i < line.size() && line[i] == '\\')
                ++n, ++i;
            if (i < line.size() && line[i] == '"') {
                cur.append(n / 2, '\\');
                if (n % 2) {
                    cur += '"';
                    ++i;
                }
            } else {
                cur.append(n, '\\');
            }
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        } else {
            cur += c;
        }
        ++i;
    }
    if (in_arg) args.push_back(cur);
    return args;
}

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
        EXPECT_EQ(parse(c.line), c.argv) << c.line;
    }
}

TEST(WindowsCmdline, RoundTrips) {
    std::vector<std::string> pieces = {"", " ", "\t", "\\", "\\\\", "\"", "a", "ж", "\\\"", "x y", "'"};
    // Every argument of up to three pieces, in one command line.
    std::vector<std::string> argv;
    for (const auto& a : pieces)
        for (const auto& b : pieces)
            for (const auto& c : pieces)
                argv.push_back(a + b + c);
    EXPECT_EQ(parse(windows_cmdline(argv)), argv);
}

}  // namespace
}  // namespace kestrelink::platform
