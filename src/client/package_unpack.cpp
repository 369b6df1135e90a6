#include "client/package_unpack.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/windows_path.h"
#include "util/errors.h"

namespace kestrelink {

namespace {

const char* const BAD_PATH = "в пакете драйвера недопустимый путь";
const char* const TOO_DEEP = "в пакете драйвера папки вложены глубже 32 уровней";
// A driver's files lie a few folders deep; the bound keeps the folders, and the handles held
// while they are made and removed, few.
constexpr size_t MAX_DEPTH = 32;

// The package is for Windows: every name in it, as the archive spells it, must be a name of a
// file or folder there, and not a device, a stream of another file, or a name that Windows
// would shorten into another. "." and ".." are judged by where they lead.
bool windows_names(const std::string& entry) {
    size_t start = 0;
    while (start <= entry.size()) {
        const size_t end = std::min(entry.find_first_of("/\\", start), entry.size());
        const std::string_view segment = std::string_view(entry).substr(start, end - start);
        if (!segment.empty() && segment != "." && segment != ".." && !platform::windows_ordinary_name(segment))
            return false;
        start = end + 1;
    }
    return true;
}

// The entry's place below the folder as its segments, "." and ".." resolved; none when it is
// not strictly inside.
std::vector<std::string> place_of(const std::string& folder, const std::string& name) {
    const std::string base = platform::windows_normpath(folder) + "\\";
    const std::string full = platform::windows_normpath(platform::windows_join(folder, name));
    if (!full.starts_with(base)) return {};
    std::vector<std::string> segments;
    size_t start = base.size();
    while (start <= full.size()) {
        const size_t end = std::min(full.find('\\', start), full.size());
        segments.push_back(full.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

void check(const ZipReader& zip, const std::string& folder, const std::string& inf, const PackageLimits& limits) {
    const auto& entries = zip.entries();
    uint64_t declared = 0;
    for (const ZipEntry& e : entries) {
        // Added so that no sum of sizes can wrap around.
        if (e.size > limits.unpacked - declared) throw RuntimeError(PACKAGE_TOO_BIG);
        declared += e.size;
    }
    for (const ZipEntry& e : entries) {
        const size_t segments = place_of(folder, e.name).size();
        if (segments == 0 || !windows_names(e.name)) throw RuntimeError(BAD_PATH);
        if (segments > MAX_DEPTH + 1) throw RuntimeError(TOO_DEEP);
    }
    // Only a file name: nothing that separates or names a drive.
    if (!inf.empty() && !(platform::windows_ordinary_name(inf) && platform::windows_inside(folder, inf)))
        throw RuntimeError(BAD_PATH);
}

void extract(const ZipReader& zip, size_t index, const platform::FolderHandle& folder) {
    const ZipEntry& entry = zip.entries()[index];
    const std::vector<std::string> place = place_of(folder.path(), entry.name);
    const bool is_folder = entry.name.ends_with('/') || entry.name.ends_with('\\');
    const size_t folders = is_folder ? place.size() : place.size() - 1;
    std::vector<platform::FolderHandle> path;
    for (size_t i = 0; i < folders; ++i)
        path.push_back((path.empty() ? folder : path.back()).folder(place[i]));
    if (is_folder) return;
    platform::NewFile file = (path.empty() ? folder : path.back()).create_file(place.back());
    zip.read_to(index, [&](std::string_view bytes) {
        if (bytes.size() > entry.size - file.written()) throw RuntimeError(PACKAGE_TOO_BIG);
        file.write(bytes);
    });
    file.close();
}

}  // namespace

const char* const PACKAGE_TOO_BIG = "пакет драйвера слишком большой";

void unpack_package(const ZipReader& zip, const platform::FolderHandle& folder, const std::string& inf,
                    const PackageLimits& limits) {
    check(zip, folder.path(), inf, limits);
    for (size_t i = 0; i < zip.entries().size(); ++i)
        extract(zip, i, folder);
}

}  // namespace kestrelink
