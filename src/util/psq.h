#pragma once
// PowerShell single-quoted literals: the only way outside text enters a PowerShell script.
#include <string>
#include <string_view>

namespace kestrelink {

// "'" + s + "'" with every character PowerShell takes for a single quote (U+0027 and
// U+2018-U+201B) doubled. Nothing inside such a literal is expanded.
std::string _psq(std::string_view s);
// Numbers enter as their decimal digits.
std::string _psq(long long n);

}  // namespace kestrelink
