#pragma once
// Path texts in the form this system writes them, for every path the program shows or hands to a
// tool: Windows separates with "\" (a "/" in a folder the environment names is written "\" as
// well), Linux with "/". Nothing here touches the file system.
//
//   const std::string config = join_path(data_dir, "config.json");  // C:\ProgramData\Kestrelink\config.json
#include <string>
#include <string_view>

namespace kestrelink::platform {

// `path` with this system's separators: on Windows every "/" a "\", runs of them one and "."
// segments gone (windows_normpath); elsewhere as it is.
std::string path_text(std::string_view path);

// `name` inside `folder`, after one separator of this system, in the form of path_text.
std::string join_path(std::string_view folder, std::string_view name);

// The folder of all users' program data when the environment variable ProgramData names none:
// "C:\ProgramData" on Windows; "/var/lib", the system's folder for program state, elsewhere.
std::string default_program_data();

}  // namespace kestrelink::platform
