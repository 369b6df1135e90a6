/*
 * Splits, cleans and cuts path texts without asking the file system. folder_and_name first strips
 * trailing separators through without_trailing_separators, then cuts at the last separator left
 * and puts the separator back when only a root remains above the name.
 */
#include "platform/path_segments.h"

#include "platform/windows_path.h"

namespace kestrelink::platform {

// "a/../../b" gives "..", "b" when relative and just "b" when rooted.
std::vector<std::string> resolved_segments(std::string_view rest, char separator, bool rooted) {
    std::vector<std::string> kept;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find(separator, start);
        // The last segment ends at the size, so start becomes size + 1 and the loop stops.
        if (end == std::string_view::npos) end = rest.size();
        const std::string segment(rest.substr(start, end - start));
        start = end + 1;
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            // A kept ".." is no folder name to cancel, so "../.." stays two segments.
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
                continue;
            }
            if (rooted) continue;
        }
        kept.push_back(segment);
    }
    return kept;
}

std::string joined_segments(const std::vector<std::string>& segments, char separator) {
    std::string out;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out += separator;
        out += segments[i];
    }
    return out;
}

std::string without_trailing_separators(std::string path) {
    size_t end = path.find_last_not_of("\\/");
    // A path of separators alone comes back whole, "//" included.
    if (end == std::string::npos) return path;
    // One separator stays after a colon: "C:\\" becomes "C:\", while "C:" gains none.
    if (path[end] == ':' && end + 1 < path.size()) ++end;
    path.resize(end + 1);
    return path;
}

FolderAndName folder_and_name(std::string_view path) {
    const std::string p = without_trailing_separators(std::string(path));
    const size_t cut = p.find_last_of("\\/");
    if (cut == std::string::npos) return {"", p};
    std::string name = p.substr(cut + 1);
    // Skips a run of separators before the name: "a//b" has the folder "a". For "/b" nothing is
    // left, so head is empty and the folder becomes "/".
    const size_t keep = p.find_last_not_of("\\/", cut);
    const std::string head = keep == std::string::npos ? "" : p.substr(0, keep + 1);
    // A drive alone ("C:", "\\server\share") is no folder: its root is.
    if (windows_splitdrive(head).second.empty()) return {p.substr(0, head.size() + 1), std::move(name)};
    return {head, std::move(name)};
}

}  // namespace kestrelink::platform
