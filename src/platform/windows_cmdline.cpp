#include "platform/processes.h"

namespace kestrelink::platform {

namespace {

// `arg` as it must stand in a command line, in quotes when `quote`: a quote is escaped, and the
// backslashes before it or before the closing quote are doubled, else they would escape it.
void append_argument(std::string& line, const std::string& arg, bool quote) {
    if (quote) line += '"';
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            line.append(backslashes * 2, '\\');
            line += "\\\"";
        } else {
            line.append(backslashes, '\\');
            line += c;
        }
        backslashes = 0;
    }
    line.append(quote ? backslashes * 2 : backslashes, '\\');
    if (quote) line += '"';
}

}  // namespace

// The inverse of the argument parsing of the Windows C run time.
std::string windows_cmdline(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv) {
        if (!line.empty()) line += ' ';
        append_argument(line, arg, arg.empty() || arg.find_first_of(" \t") != std::string::npos);
    }
    return line;
}

std::string windows_quoted(const std::string& arg) {
    std::string text;
    append_argument(text, arg, true);
    return text;
}

std::vector<std::string> windows_argv(const std::string& line) {
    std::vector<std::string> args;
    std::string cur;
    bool in_arg = false, quoted = false;
    for (size_t i = 0; i < line.size();) {
        const char c = line[i];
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

}  // namespace kestrelink::platform
