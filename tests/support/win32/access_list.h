#pragma once
// Who may do what with a file or folder, read back the way Windows keeps it, for tests that
// check the rights a program gave.
#include <filesystem>
#include <string>

namespace kestrelink::test {

// The DACL of `p` as SDDL text ("D:P(A;OICI;FA;;;SY)…"); "<unreadable>" when it cannot be read,
// "<no text>" when it has no SDDL form.
std::string access_list(const std::filesystem::path& p);

}  // namespace kestrelink::test
