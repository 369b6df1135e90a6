#pragma once
// What a part of the Windows build does while its Windows form is not written yet: every call
// fails plainly. A file under <folder>/win32/ that calls this stands in for the module of the
// same name; the build leaves that module's tests out on Windows, so no test passes on it.
#include <string_view>

namespace kestrelink {

// Throws RuntimeError "<module>: не реализовано для Windows".
[[noreturn]] void not_implemented_on_windows(std::string_view module);

}  // namespace kestrelink
