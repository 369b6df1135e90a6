#include "util/file.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "util/errors.h"
#include "util/file_open.h"

namespace kestrelink {

namespace fs = std::filesystem;

void make_folders(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    fs::create_directories(path_from_utf8(path), ec);
    if (ec) throw os_error(ec, path);
}

void copy_file(const std::string& from, const std::string& to) {
    open_file(from, OpenMode::read);
    // The old file's name goes first, so that the copy is a new file and never written through
    // a link someone left under that name.
    std::error_code ec;
    fs::remove(path_from_utf8(to), ec);
    fs::copy_file(path_from_utf8(from), path_from_utf8(to), ec);
    if (ec) throw os_error(ec, to);
}

std::optional<FileFacts> file_facts(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw os_error(errno, path);
    }
    const auto since_epoch = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return FileFacts{.folder = S_ISDIR(st.st_mode),
                     .size = static_cast<uint64_t>(st.st_size),
                     .modified = std::chrono::system_clock::time_point(
                         std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch))};
}

std::vector<FolderEntry> list_folder(const std::string& path) {
    std::vector<FolderEntry> out;
    std::error_code ec;
    fs::directory_iterator it(path_from_utf8(path), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code ignored;  // an entry gone meanwhile is no folder
        out.push_back({utf8_of(it->path().filename()), it->is_directory(ignored), it->is_symlink(ignored)});
    }
    if (ec) throw os_error(ec, path);
    return out;
}

std::string temporary_folder() {
    try {
        return utf8_of(fs::temp_directory_path());
    } catch (const fs::filesystem_error& e) {
        throw os_error(e);  // it names the folder the environment gave, which the error code alone would not
    }
}

}  // namespace kestrelink
