#include "platform/folder_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <utility>

#include "platform/linux/fd.h"
#include "util/errors.h"

namespace kestrelink::platform {

namespace {

void check_name(const std::string& name, const std::string& folder) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        throw os_error(EINVAL, folder + "/" + name);
}

void close_fd(int& fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

OpenFile::OpenFile(OpenFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)), written_(o.written_) {}

OpenFile::~OpenFile() {
    close_fd(fd_);
}

void OpenFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw os_error(errno, path_);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
        written_ += static_cast<size_t>(n);
    }
}

void NewFile::close() {
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) throw os_error(errno, path_);
}

std::FILE* UnnamedFile::read_stream() const {
    Fd copy(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
    if (!copy.valid()) throw os_error(errno, path_);
    if (::lseek(copy.get(), 0, SEEK_SET) < 0) throw os_error(errno, path_);
    std::FILE* f = ::fdopen(copy.get(), "rb");
    if (f == nullptr) throw os_error(errno, path_);
    copy.release();
    return f;
}

FolderHandle FolderHandle::open_trusted(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) throw os_error(ec, path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw os_error(errno, path);
    return FolderHandle(fd, path);
}

FolderHandle::FolderHandle(FolderHandle&& o) noexcept : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)) {}

FolderHandle::~FolderHandle() {
    close_fd(fd_);
}

std::string FolderHandle::below(const std::string& name) const {
    check_name(name, path_);
    return path_ + "/" + name;
}

FolderHandle FolderHandle::folder(const std::string& name) const {
    const std::string path = below(name);
    if (::mkdirat(fd_, name.c_str(), 0755) != 0 && errno != EEXIST) throw os_error(errno, path);
    // O_NOFOLLOW: a link in the folder's place fails instead of leading elsewhere.
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // With O_DIRECTORY the kernel calls a link "not a folder"; it is told as the link it is.
        int code = errno;
        struct stat st {};
        if (code == ENOTDIR && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            code = ELOOP;
        throw os_error(code, path);
    }
    return FolderHandle(fd, path);
}

std::pair<FolderHandle, std::string> FolderHandle::open_parent(const std::string& path) {
    const std::filesystem::path p(path);
    const std::string parent = p.has_parent_path() ? p.parent_path().string() : ".";
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw os_error(errno, parent);
    return {FolderHandle(fd, parent), p.filename().string()};
}

NewFile FolderHandle::create_file(const std::string& name) const {
    return make_file(name, false);
}

NewFile FolderHandle::replace_file(const std::string& name) const {
    return make_file(name, true);
}

std::string FolderHandle::read_file(const std::string& name) const {
    const std::string path = below(name);
    // Not blocking: a pipe planted at the name must not hold the reader.
    Fd fd(::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) throw os_error(errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw os_error(errno, path);
    if (!S_ISREG(st.st_mode)) throw os_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path);
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) return bytes;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw os_error(errno, path);
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
}

NewFile FolderHandle::make_file(const std::string& name, bool remove_link) const {
    const std::string path = below(name);
    // Only a file this call made is ever written: O_EXCL never opens what is there (a link, a
    // second name of someone else's file, a pipe), so that is taken away first.
    for (int attempt = 0;; ++attempt) {
        const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) return NewFile(fd, path);
        if (errno != EEXIST || attempt > 0) throw os_error(errno, path);
        struct stat st {};
        if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throw os_error(errno, path);
        if (S_ISLNK(st.st_mode) && !remove_link) throw os_error(ELOOP, path);
        if (S_ISDIR(st.st_mode)) throw os_error(EISDIR, path);
        if (::unlinkat(fd_, name.c_str(), 0) != 0) throw os_error(errno, path);
    }
}

UnnamedFile FolderHandle::unnamed_file() const {
    const int fd = ::openat(fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) throw os_error(errno, path_);
    return UnnamedFile(fd, path_);
}

bool FolderHandle::exists(const std::string& name) const {
    const std::string path = below(name);
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw os_error(errno, path);
}

std::vector<std::string> FolderHandle::names() const {
    Fd copy(::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!copy.valid()) throw os_error(errno, path_);
    struct CloseDir {
        void operator()(DIR* d) const noexcept { ::closedir(d); }
    };
    std::unique_ptr<DIR, CloseDir> dir(::fdopendir(copy.get()));
    if (!dir) throw os_error(errno, path_);
    copy.release();
    std::vector<std::string> out;
    errno = 0;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") out.push_back(name);
        errno = 0;
    }
    if (errno != 0) throw os_error(errno, path_);
    return out;
}

}  // namespace kestrelink::platform
