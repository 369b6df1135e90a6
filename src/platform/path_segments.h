#pragma once
// The one rule of "." and ".." in a path, and of the separators it ends with, shared by the
// Windows texts and the Linux paths.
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

}  // namespace kestrelink::platform
