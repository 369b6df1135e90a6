#include "platform/processes.h"

namespace kestrelink::platform {

// The inverse of the argument parsing of the Windows C run time.
std::string windows_cmdline(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv) {
        if (!line.empty()) line += ' ';
        bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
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
        // Before the closing quote they must be doubled, else they would escape it.
        line.append(quote ? backslashes * 2 : backslashes, '\\');
        if (quote) line += '"';
    }
    return line;
}

}  // namespace kestrelink::platform
