#pragma once
// The way to a program that is to run as SYSTEM at every start: the program, its folder and each
// folder above up to the root of the volume ("C:\", "\\server\share\", "/"). Whoever may change
// any of them (rename a folder above and put their own in its place, plant a library beside the
// program) decides what runs. Paths are texts in the program's own form, Windows or POSIX; each
// entry is judged by the ownership seam (platform/ownership.h), nothing here throws.
//
//   if (auto open = open_on_path(exe)) refuse(*open);
#include <optional>
#include <string>

namespace kestrelink {

// The folder that holds `path`, for a Windows path (either separator) as for a POSIX one: an
// entry at the root of a drive or share has that root, with its separator ("C:\",
// "\\server\share\", "/"). The empty text for a name without a folder.
std::string program_folder(const std::string& path);

// The first entry on the way to the program `exe`, from the program up, that someone who is no
// administrator may change; none when every one up to the root is the administrators' alone. A
// path that names no folder is open itself.
std::optional<std::string> open_on_path(const std::string& exe);

}  // namespace kestrelink
