#include "util/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "util/errors.h"
#include "util/file_open.h"
#include "util/held_folder.h"
#include "util/linux/at_path.h"
#include "util/linux/whole_mode.h"
#include "util/system_file.h"

namespace kestrelink {

namespace fs = std::filesystem;

namespace {

// The copy goes this many bytes at a time.
constexpr size_t COPY_PIECE = size_t{1} << 16;

std::chrono::system_clock::time_point modified_of(const struct stat& st) {
    const auto since_epoch = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

// The folder `path` open for listing: a held folder through a new opening of its own descriptor,
// a folder directly in one relative to it (a link there is not followed), any other by its path.
int open_to_list(const std::string& path) {
    if (const std::optional<SystemHandle> held = held_folder(path))
        return ::openat(*held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const AtPath at = at_path(path);
    return ::openat(at.folder, at.c_str(), O_RDONLY | O_DIRECTORY | at.nofollow() | O_CLOEXEC);
}

}  // namespace

void make_folders(const std::string& path) {
    if (path.empty() || is_held_folder(path)) return;
    const AtPath at = at_path(path);
    if (at.held) {
        if (make_folder_whole(at.folder, at.c_str(), OWN_FOLDER_MODE) == 0) return;
        int error = errno;
        struct stat st {};
        if (error == EEXIST) {
            // What stands there is looked at as itself: a link is no folder of this one's.
            if (::fstatat(at.folder, at.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throw os_error(errno, path);
            if (S_ISDIR(st.st_mode)) return;
            error = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
        }
        throw os_error(error, path);
    }
    // One folder at a time from the top, so that each one made gets its mode whole; what stands
    // already is left as it is, and the last one must be a folder.
    const fs::path whole = path_from_utf8(path);
    fs::path upto;
    for (const fs::path& part : whole) {
        upto /= part;
        if (make_folder_whole(AT_FDCWD, upto.c_str(), OWN_FOLDER_MODE) != 0 && errno != EEXIST)
            throw os_error(errno, path);
    }
    std::error_code ec;
    if (!fs::is_directory(whole, ec)) throw os_error(ec ? ec.value() : ENOTDIR, path);
}

void copy_file(const std::string& from, const std::string& to) {
    if (!held_name(from) && !held_name(to)) {
        open_file(from, OpenMode::read);
        // The old file's name goes first, so that the copy is a new file and never written through
        // a link someone left under that name.
        std::error_code ec;
        fs::remove(path_from_utf8(to), ec);
        fs::copy_file(path_from_utf8(from), path_from_utf8(to), ec);
        if (ec) throw os_error(ec, to);
        return;
    }
    // A name in a held folder is reached through its handle, which the library's copy cannot do.
    SystemFile in = SystemFile::open(from, OpenMode::read);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) throw os_error(errno, from);
    if (S_ISDIR(st.st_mode)) throw os_error(EISDIR, from);
    remove_file_quietly(to);
    SystemFile out = SystemFile::open(to, OpenMode::create_new);
    // The copy lets no one read it who could not read the original, and change it no one but its
    // owner.
    if (::fchmod(out.get(), st.st_mode & 0755) != 0) throw os_error(errno, to);
    std::string piece(COPY_PIECE, '\0');
    for (;;) {
        size_t got = 0;
        if (const SystemError error = file_calls().read(in.get(), piece.data(), piece.size(), got))
            throw file_call_error(error, from);
        if (got == 0) break;
        out.write(std::string_view(piece.data(), got));
    }
    out.finish();
}

void remove_file(const std::string& path) {
    const AtPath at = at_path(path);
    if (::unlinkat(at.folder, at.c_str(), 0) == 0 || errno == ENOENT) return;
    throw os_error(errno, path);
}

std::string path_through_held(const std::string& path) {
    const AtPath at = at_path(path);
    if (!at.held) return path;
    return "/proc/self/fd/" + std::to_string(at.folder) + "/" + at.name;
}

std::optional<FileFacts> file_facts(const std::string& path) {
    const AtPath at = at_path(path);
    struct stat st {};
    if (::fstatat(at.folder, at.c_str(), &st, at.held ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw os_error(errno, path);
    }
    return FileFacts{
        .folder = S_ISDIR(st.st_mode), .size = static_cast<uint64_t>(st.st_size), .modified = modified_of(st)};
}

std::vector<FolderEntry> list_folder(const std::string& path) {
    const int fd = open_to_list(path);
    if (fd < 0) throw os_error(errno, path);
    struct CloseDir {
        void operator()(DIR* d) const noexcept { ::closedir(d); }
    };
    std::unique_ptr<DIR, CloseDir> dir(::fdopendir(fd));
    if (!dir) {
        const int error = errno;
        ::close(fd);
        throw os_error(error, path);
    }
    // A folder removed while it was held lists as empty on some systems: it is missing.
    struct stat self {};
    if (::fstat(fd, &self) != 0) throw os_error(errno, path);
    if (self.st_nlink == 0) throw os_error(ENOENT, path);
    std::vector<FolderEntry> out;
    errno = 0;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
            // An entry gone meanwhile is no folder; a link tells what it leads to.
            struct stat st {};
            const bool link = ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            const bool folder = ::fstatat(fd, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
            out.push_back({name, folder, link});
        }
        errno = 0;
    }
    if (errno != 0) throw os_error(errno, path);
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
