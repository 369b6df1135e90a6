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
#include "util/file_place.h"
#include "util/linux/whole_mode.h"
#include "util/own_folder.h"
#include "util/system_file.h"

namespace kestrelink {

namespace fs = std::filesystem;

namespace {

std::vector<FolderEntry> list_open_folder(int fd, const std::string& path);

int folder_of(const FilePlace& at) {
    return at.held() ? at.folder() : AT_FDCWD;
}

std::chrono::system_clock::time_point modified_of(const struct stat& st) {
    const auto since_epoch = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

}  // namespace

void make_folders(const std::string& path) {
    if (path.empty()) return;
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
    open_file(from, OpenMode::read);
    // The old file's name goes first, so that the copy is a new file and never written through
    // a link someone left under that name.
    std::error_code ec;
    fs::remove(path_from_utf8(to), ec);
    fs::copy_file(path_from_utf8(from), path_from_utf8(to), ec);
    if (ec) throw os_error(ec, to);
}

void remove_file(const std::string& path) {
    remove_file(FilePlace::of_path(path));
}

void remove_file(const FilePlace& place) {
    if (::unlinkat(folder_of(place), place.name().c_str(), 0) == 0 || errno == ENOENT) return;
    throw os_error(errno, place.subject());
}

std::optional<FileFacts> file_facts(const std::string& path) {
    return file_facts(FilePlace::of_path(path));
}

std::optional<FileFacts> file_facts(const FilePlace& place) {
    struct stat st {};
    if (::fstatat(folder_of(place), place.name().c_str(), &st, place.held() ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw os_error(errno, place.subject());
    }
    return FileFacts{
        .folder = S_ISDIR(st.st_mode), .size = static_cast<uint64_t>(st.st_size), .modified = modified_of(st)};
}

std::vector<FolderEntry> list_folder(const std::string& path) {
    return list_open_folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path);
}

namespace {

// The entries of the folder open as `fd`, which this call closes; -1: the open failed (errno).
std::vector<FolderEntry> list_open_folder(int fd, const std::string& path) {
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

}  // namespace

void OwnFolder::Traits::close(SystemHandle h) noexcept {
    ::close(h);
}

OwnFolder OwnFolder::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw os_error(errno, path);
    return OwnFolder(fd, path);
}

OwnFolder OwnFolder::again() const {
    const int fd = ::openat(handle(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw os_error(errno, path_);
    return OwnFolder(fd, path_);
}

OwnFolder OwnFolder::folder(const std::string& name) const {
    const FilePlace at = place(name);
    const int fd = ::openat(handle(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        // O_NOFOLLOW says ENOTDIR of a link to a folder where O_DIRECTORY is given too.
        struct stat st {};
        if (error == ENOTDIR && ::fstatat(handle(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            error = ELOOP;
        throw os_error(error, at.subject());
    }
    return OwnFolder(fd, at.subject());
}

OwnFolder OwnFolder::made_folder(const std::string& name) const {
    const FilePlace at = place(name);
    if (make_folder_whole(handle(), name.c_str(), OWN_FOLDER_MODE) != 0 && errno != EEXIST)
        throw os_error(errno, at.subject());
    return folder(name);
}

std::vector<FolderEntry> OwnFolder::list() const {
    return list_open_folder(::openat(handle(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), path_);
}

std::string temporary_folder() {
    try {
        return utf8_of(fs::temp_directory_path());
    } catch (const fs::filesystem_error& e) {
        throw os_error(e);  // it names the folder the environment gave, which the error code alone would not
    }
}

}  // namespace kestrelink
