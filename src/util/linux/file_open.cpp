#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util/errors.h"
#include "util/file_open.h"
#include "util/file_place.h"
#include "util/linux/whole_mode.h"
#include "util/system_file.h"

namespace kestrelink {

namespace {

struct Way {
    int flags;
    const char* stream_mode;
    mode_t created = OWN_FILE_MODE;  // the mode a file this open makes gets whole (util/linux/whole_mode.h)
};

// Every file is closed in the programs this one starts. Exclusive creation is O_EXCL, which
// also refuses a link under the name instead of following it. A file of the program's own,
// written or read by its name, is opened without following a link there, and not blocking, so
// that a pipe planted at the name does not hold the writer or the reader; it is emptied or read
// only once judged (open_judged).
Way way_of(OpenMode mode) {
    switch (mode) {
        case OpenMode::read:
            return {O_RDONLY, "rb"};
        case OpenMode::read_own:
            return {O_RDONLY | O_NOFOLLOW | O_NONBLOCK, "rb"};
        case OpenMode::write:
            return {O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, "wb"};
        case OpenMode::append:
            return {O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK, "ab"};
        case OpenMode::append_owner_only:
            return {O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK, "ab", 0600};
        case OpenMode::create_new:
            return {O_WRONLY | O_CREAT | O_EXCL, "wb"};
        case OpenMode::create_owner_only:
        case OpenMode::create_roles_only:
            // The mode goes to the call that makes the file, so there is no moment in which
            // someone else could open it.
            return {O_WRONLY | O_CREAT | O_EXCL, "wb", 0600};
    }
    return {O_RDONLY, "rb"};
}

// 0 when the file open as `fd` is the program's own to write by its name (refuse_foreign_file),
// or to read by it when `system_counts` (root's files are then the program's too), else the
// errno value that refuses it. A file that group or others may write is nobody's own: whoever may
// change it chose what the program would read or append to (EPERM, as for another owner's). A file without any name
// (removed meanwhile) leads nowhere else, and nobody will read it. A second name counts against it only when
// `one_name`: in a folder the role holds (util/own_folder.h) nobody but an administrator adds names, and one who kept
// a copy by a hard link left the program's own file, whose other name a save leaves as it was.
int refusal_of(int fd, bool system_counts, bool one_name) noexcept {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (st.st_uid != ::geteuid() && !(system_counts && st.st_uid == 0)) return EPERM;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return EPERM;
    if (one_name && st.st_nlink > 1) return EMLINK;
    return 0;
}

// `place` opened as `mode` says, judged where a file that stands at the name is written into or
// read as the program's own: a descriptor, or -1 with errno telling why. A name in a held folder
// is opened relative to the folder's descriptor, a link at it never followed.
int open_judged(const FilePlace& place, OpenMode mode) noexcept {
    const Way way = way_of(mode);
    const bool held = place.held();
    const int folder = held ? place.folder() : AT_FDCWD;
    const int fd =
        open_whole(folder, place.name().c_str(), way.flags | (held ? O_NOFOLLOW : 0) | O_CLOEXEC, way.created);
    // A file that stood at the name and is written into or read as the program's own is judged:
    // a plain read trusts where the name leads, and a new file is this process's own.
    const bool stood = (way.flags & (O_CREAT | O_EXCL)) == O_CREAT || mode == OpenMode::read_own;
    if (fd < 0 || !stood) return fd;
    // Root's files count as the program's own only for a role that holds no folder (the window
    // reading the service's log as a user): in a folder the role holds, the files it reads are
    // its own user's, and one of root's at such a name was moved there by someone else.
    int refusal = refusal_of(fd, mode == OpenMode::read_own && !held, !held);
    if (refusal == 0 && mode == OpenMode::write && ::ftruncate(fd, 0) != 0) refusal = errno;
    if (refusal == 0) return fd;
    ::close(fd);
    errno = refusal;
    return -1;
}

}  // namespace

std::FILE* open_utf8(const FilePlace& place, OpenMode mode) noexcept {
    const int fd = open_judged(place, mode);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, way_of(mode).stream_mode);
    if (!f) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return f;
}

File open_file(const std::string& path, OpenMode mode) {
    return open_file(FilePlace::of_path(path), mode);
}

File open_file(const FilePlace& place, OpenMode mode) {
    errno = 0;
    File f(open_utf8(place, mode));
    if (!f) throw os_error(last_errno(), place.subject());
    return f;
}

SystemHandle open_system_file(const FilePlace& place, OpenMode mode, std::string_view subject) {
    const int fd = open_judged(place, mode);
    if (fd < 0) throw os_error(errno, subject);
    return fd;
}

void refuse_foreign_file(int file, std::string_view path, bool held) {
    if (const int refusal = refusal_of(file, false, !held)) throw os_error(refusal, path);
}

bool seek_file(std::FILE* f, long long offset) noexcept {
    return ::fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool measure_file(std::FILE* f, unsigned long long& size) noexcept {
    struct stat st {};
    if (::fstat(::fileno(f), &st) != 0) return false;
    size = static_cast<unsigned long long>(st.st_size);
    return true;
}

bool count_names(std::FILE* f, unsigned long long& names) noexcept {
    struct stat st {};
    if (::fstat(::fileno(f), &st) != 0) return false;
    names = static_cast<unsigned long long>(st.st_nlink);
    return true;
}

size_t read_some(std::FILE* f, char* into, size_t size, const std::string& path) {
    errno = 0;
    const size_t got = std::fread(into, 1, size, f);
    if (got == 0 && std::ferror(f)) throw os_error(last_errno(), path);
    return got;
}

}  // namespace kestrelink
