#pragma once
// PowerShell single-quoted literals: the only way outside text enters a PowerShell script. And
// the command line that hands PowerShell a whole script without any quoting of its own.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kestrelink {

// "'" + s + "'" with every character PowerShell takes for a single quote (U+0027 and
// U+2018-U+201B) doubled. Nothing inside such a literal is expanded.
std::string _psq(std::string_view s);
// Numbers enter as their decimal digits.
std::string _psq(long long n);

// A script of one line per element, every line ended by a line feed.
std::string ps_lines(std::initializer_list<std::string> lines);

// "powershell" with its arguments for running `script`: no profile, no prompts, text output,
// the script as base64 of its UTF-16LE bytes (-EncodedCommand), so no character of it is ever
// taken for command-line syntax.
std::vector<std::string> encoded_ps_argv(std::string_view script);

}  // namespace kestrelink
