#pragma once
// The one rule of "." and ".." in a path, of the separators it ends with, and of the folder above
// it, shared by the Windows texts and the Linux paths.
#include <string>
#include <string_view>
#include <vector>

namespace kestrelink::platform {

// The segments of `rest` between `separator`s: empty and "." segments dropped, each ".." taking
// the segment before it away. Above a root (`rooted`) a ".." vanishes; at the start of a
// relative path it stays.
std::vector<std::string> resolved_segments(std::string_view rest, char separator, bool rooted);

// The segments joined by `separator`.
std::string joined_segments(const std::vector<std::string>& segments, char separator);

// `path` without the separators ("\" or "/") it ends with; a root keeps its own ("C:\", "/").
std::string without_trailing_separators(std::string path);

// The folder that holds `path` and the last name of `path`, for a Windows path (either
// separator) as for a POSIX one, after the separators `path` ends with: an entry at the root of a
// drive or share has that root, with its separator ("C:\", "\\server\share\", "/"); a name
// without a folder has the empty text as its folder.
struct FolderAndName {
    std::string folder;
    std::string name;
};
FolderAndName folder_and_name(std::string_view path);

}  // namespace kestrelink::platform
