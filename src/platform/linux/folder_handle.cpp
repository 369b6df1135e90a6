#include "platform/folder_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include "platform/free_name.h"
#include "platform/linux/fd.h"
#include "platform/linux/starts_in_turn.h"
#include "platform/ownership.h"
#include "platform/path_segments.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/linux/whole_mode.h"
#include "util/log.h"
#include "util/system_file.h"
#include "util/text.h"

namespace kestrelink::platform {

namespace {

constexpr int PRIVATE_TRIES = 8;
constexpr size_t PRIVATE_RANDOM = 12;
// Rounds of putting an entry back while its name comes and goes under someone else's hand.
constexpr int PUT_BACK_TRIES = 4;

// Names below a folder may come from elsewhere, 64 KB long: a message shows the path's
// beginning and its end.
OsError path_error(int code, const std::string& path) {
    return os_error(code, cp_shorten(path, NAME_CUT));
}

void check_name(const std::string& name, const std::string& folder) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        throw path_error(EINVAL, folder + "/" + name);
}

std::vector<std::string> list_names(int fd, const std::string& path) {
    Fd copy(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!copy.valid()) throw path_error(errno, path);
    struct CloseDir {
        void operator()(DIR* d) const noexcept { ::closedir(d); }
    };
    std::unique_ptr<DIR, CloseDir> dir(::fdopendir(copy.get()));
    if (!dir) throw path_error(errno, path);
    copy.release();
    std::vector<std::string> out;
    errno = 0;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") out.push_back(name);
        errno = 0;
    }
    if (errno != 0) throw path_error(errno, path);
    return out;
}

// Removes `name` in the folder `fd`, a folder with everything below it.
void remove_at(int fd, const std::string& name, const std::string& path) {
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        throw path_error(errno, path);
    }
    if (S_ISDIR(st.st_mode)) {
        Fd folder(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.valid()) throw path_error(errno, path);
        for (const std::string& inner : list_names(folder.get(), path))
            remove_at(folder.get(), inner, path + "/" + inner);
    }
    if (::unlinkat(fd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
        throw path_error(errno, path);
}

// Every byte of the regular file open as `fd` from where it stands.
std::string read_all(int fd, const std::string& path) {
    return read_every_byte(fd, cp_shorten(path, NAME_CUT));
}

// `name` in the folder `folder` held as itself (O_PATH: nothing is opened for reading before it
// is known to be a regular file, a link is itself) when it is a regular file of the program's own
// (platform/ownership.h); invalid when it is not, or nothing is there. Throws OsError naming
// `path` when it cannot be opened or judged.
Fd judged_own_file(int folder, const std::string& name, const std::string& path) {
    Fd fd(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return fd;
        throw path_error(errno, path);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw path_error(errno, path);
    if (!S_ISREG(st.st_mode) || !ownership().is_own(fd.get(), path, false)) return Fd();
    return fd;
}

// An entry beside a folder, held as itself for a moment: which one it is, and whether it is a
// folder of the program's own.
struct Judged {
    bool found = false;
    dev_t dev = 0;
    ino_t ino = 0;
    bool own = false;
};

// `name` in the folder `folder` (its path `path`), opened as itself (O_PATH: nothing is opened for
// reading, a link is itself) and judged; not `found` when nothing is there. One whose rights cannot
// be read is not taken for the program's. Throws OsError naming `path` when it cannot be opened.
Judged judged_entry(int folder, const std::string& name, const std::string& path) {
    Fd fd(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return {};
        throw path_error(errno, path);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw path_error(errno, path);
    Judged judged{true, st.st_dev, st.st_ino, false};
    try {
        judged.own = S_ISDIR(st.st_mode) && ownership().is_own(fd.get(), path, true);
    } catch (const OsError&) {
        // Whose it is cannot be told: not the program's.
    }
    return judged;
}

// Whether `name` in the folder `folder` is the entry `judged` (a link as itself).
bool is_entry(int folder, const std::string& name, const Judged& judged, const std::string& path) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
        throw path_error(errno, path);
    }
    return st.st_dev == judged.dev && st.st_ino == judged.ino;
}

// What became of an entry that a move by name took by mistake in place of the one held.
enum class Settled {
    back,        // at the name again
    gone,        // nothing lies aside: someone took it away, or it was an empty folder of the program's own
    left_aside,  // a folder of the program's own, and another one of the program's own stands at the name
    stays,       // someone else's: it lies aside
    exchanged,   // at the name again; what took the name meanwhile, someone else's, lies aside
};

// The entry at `aside` in `folder` (its path `aside_path`), taken from `name` (`path`) by mistake,
// goes back only when it is a folder of the program's own: another start's, in use already. One
// of someone else's stays where it is. What took the name meanwhile is held and judged before
// anything is done with it, since it may be another start's folder too: only one that is not the
// program's own is exchanged for the entry going back, and what went aside then is checked to be
// the one judged; anything else is judged in its turn, as the entry moved by mistake was. Of two
// folders of the program's own an empty one is removed; else the one at the name stays there, in
// use, and the one moved by mistake is left aside with a warning. Throws OsError naming `path`
// when it cannot be put back.
Settled settle_mistaken(int folder, const std::string& name, const std::string& aside, const std::string& path,
                        const std::string& aside_path) {
    bool exchanged = false;
    for (int round = 0;; ++round) {
        const Judged moved = judged_entry(folder, aside, aside_path);
        if (!moved.found) return Settled::gone;
        if (!moved.own) return exchanged ? Settled::exchanged : Settled::stays;
        if (round == PUT_BACK_TRIES) throw path_error(EEXIST, path);
        if (::renameat2(folder, aside.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return Settled::back;
        if (errno != EEXIST) throw path_error(errno, path);
        const Judged standing = judged_entry(folder, name, path);
        if (!standing.found) continue;  // freed again in between
        if (standing.own) {
            // Of two folders of the program's own an empty one gives way, holding nothing to keep:
            // a start that lost its new folder to the move before it could open it made another,
            // and one that writes by the path made the name anew while its folder was away. Only
            // an empty folder can be removed so.
            if (::unlinkat(folder, aside.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return Settled::gone;
            if (is_entry(folder, name, standing, path) && ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0) continue;
            log_warning(
                "Папка программы, по ошибке убранная с места «{}», оставлена в стороне: {}; на этом месте уже стоит "
                "другая папка программы, и используется она",
                path, aside_path);
            return Settled::left_aside;
        }
        if (::renameat2(folder, aside.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0) {
            // One of the two went in between: the next round finds out which.
            if (errno == ENOENT) continue;
            throw path_error(errno, path);
        }
        ownership().between_moves(path);
        exchanged = true;
        if (is_entry(folder, aside, standing, aside_path)) return Settled::exchanged;
    }
}

void close_fd(int& fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

NewFile::~NewFile() {
    if (file_) take_away();
    close_fd(folder_);
}

void NewFile::take_away() noexcept {
    file_ = SystemFile();
    // By its name: the file was made under it a moment ago, in a folder this process holds, and
    // whoever could have put something else there since could take that away as well.
    if (folder_ >= 0) ::unlinkat(folder_, name_.c_str(), 0);
}

std::FILE* UnnamedFile::read_stream() const {
    file_.check_whole();
    Fd copy(::fcntl(file_.get(), F_DUPFD_CLOEXEC, 0));
    if (!copy.valid()) throw os_error(errno, file_.subject());
    if (::lseek(copy.get(), 0, SEEK_SET) < 0) throw os_error(errno, file_.subject());
    std::FILE* f = ::fdopen(copy.get(), "rb");
    if (f == nullptr) throw os_error(errno, file_.subject());
    copy.release();
    return f;
}

FolderHandle FolderHandle::open_trusted(const std::string& path) {
    make_folders(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw path_error(errno, path);
    return FolderHandle(fd, path);
}

FolderHandle FolderHandle::own(const std::string& path, NotOwn not_own, std::vector<MovedAside>* moved) {
    const FolderAndName split = folder_and_name(path);
    const std::string parent = split.folder.empty() ? "." : split.folder;
    const FolderHandle above = [&] {
        make_folders(parent);
        const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) throw path_error(errno, parent);
        return FolderHandle(fd, parent == "/" ? "" : parent);
    }();
    const StartsInTurn turn;
    return above.own_folder(split.name, not_own, moved);
}

std::string FolderHandle::below(const std::string& name) const {
    check_name(name, path_);
    return path_ + "/" + name;
}

std::string FolderHandle::name() const {
    return path_.substr(path_.rfind('/') + 1);
}

FolderHandle FolderHandle::private_folder(const std::string& prefix) const {
    // A name already taken, by chance or by someone who made a folder there first, is passed
    // over: only a folder this call made is ever used.
    const std::optional<std::string> name =
        take_free_name(prefix, PRIVATE_RANDOM, "", PRIVATE_TRIES, [&](const std::string& candidate) {
            if (::mkdirat(fd_, candidate.c_str(), 0700) == 0) return true;
            if (errno == EEXIST) return false;
            throw path_error(errno, below(candidate));
        });
    if (!name) throw path_error(EEXIST, path_ + "/" + prefix);
    const std::string path = below(*name);
    Fd fd(::openat(fd_, name->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) throw path_error(errno, path);
    // Whoever may rename things in this folder could have put their own in its place
    // between the two calls; theirs is not ours.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw path_error(errno, path);
    if (st.st_uid != ::geteuid()) throw path_error(EPERM, path);
    // The umask may have taken bits away; the mode is set whole.
    if (::fchmod(fd.get(), 0700) != 0) throw path_error(errno, path);
    return FolderHandle(fd.release(), path);
}

void FolderHandle::remove_tree(const std::string& name) const {
    remove_at(fd_, name, below(name));
}

FolderHandle FolderHandle::folder(const std::string& name) const {
    const std::string path = below(name);
    if (make_folder_whole(fd_, name.c_str(), OWN_FOLDER_MODE) != 0 && errno != EEXIST) throw path_error(errno, path);
    // O_NOFOLLOW: a link in the folder's place fails instead of leading elsewhere.
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // With O_DIRECTORY the kernel calls a link "not a folder"; it is told as the link it is.
        int code = errno;
        struct stat st {};
        if (code == ENOTDIR && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            code = ELOOP;
        throw path_error(code, path);
    }
    return FolderHandle(fd, path);
}

std::optional<FolderHandle> FolderHandle::make_own_folder(const std::string& name) const {
    const std::string path = below(name);
    // Nobody but this process may enter it before its owner and mode are set.
    if (::mkdirat(fd_, name.c_str(), 0700) != 0) {
        if (errno == EEXIST) return std::nullopt;
        throw path_error(errno, path);
    }
    Fd fd(::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
        throw path_error(errno, path);
    }
    // Where others may rename things in the folder above, theirs could stand in its place by
    // now; that one is looked at as anything else found there.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw path_error(errno, path);
    if (st.st_uid != ::geteuid()) return std::nullopt;
    // The umask may have taken bits away; owner and mode are set whole.
    if (::fchown(fd.get(), ::geteuid(), ::getegid()) != 0 || ::fchmod(fd.get(), 0755) != 0)
        throw path_error(errno, path);
    return FolderHandle(fd.release(), path);
}

FolderHandle::Found FolderHandle::hold(const std::string& name, std::optional<FolderHandle>& held) const {
    const std::string path = below(name);
    int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        held.emplace(FolderHandle(fd, path));
        return Found::folder;
    }
    if (errno == ENOENT) return Found::nothing;
    if (errno != ENOTDIR && errno != ELOOP) throw path_error(errno, path);
    // O_PATH: nothing at the name is opened for reading (a pipe, a device); a link is itself.
    fd = ::openat(fd_, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return Found::nothing;
        throw path_error(errno, path);
    }
    held.emplace(FolderHandle(fd, path));
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw path_error(errno, path);
    return S_ISLNK(st.st_mode) ? Found::link : S_ISDIR(st.st_mode) ? Found::folder : Found::other;
}

FolderHandle::Renamed FolderHandle::rename_aside(FolderHandle& held, const std::string& name,
                                                 const std::string& aside) const {
    // The entry itself is renamed, a link never followed; a name already taken is never replaced.
    if (::renameat2(fd_, name.c_str(), fd_, aside.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return Renamed::aside_taken;
        // Gone since it was judged (another start moved it aside first, say): nothing moved.
        if (errno == ENOENT) return Renamed::not_held;
        throw path_error(errno, below(name));
    }
    ownership().between_moves(below(name));
    // A rename goes by the name, and whoever may rename things here may have exchanged the entry
    // that was held and judged for another since: what moved is looked at through its new name.
    struct stat st {};
    if (::fstat(held.fd_, &st) != 0) throw path_error(errno, held.path_);
    if (is_entry(fd_, aside, Judged{true, st.st_dev, st.st_ino, false}, below(aside))) return Renamed::moved;
    try {
        switch (settle_mistaken(fd_, name, aside, below(name), below(aside))) {
            case Settled::stays:
                return Renamed::mistaken;
            case Settled::exchanged:
                return Renamed::exchanged;
            default:
                return Renamed::not_held;
        }
    } catch (const OsError& why) {
        log_warning("На месте папки «{}» оказалась другая, и она убрана в сторону: {}; вернуть её не удалось ({})",
                    below(name), below(aside), why.what());
    }
    return Renamed::not_held;
}

OsError FolderHandle::meaning_error(int code, const std::string& path) {
    return path_error(code, path);
}

bool FolderHandle::own_file(const std::string& name) const {
    const std::string path = below(name);
    try {
        return judged_own_file(fd_, name, path).valid();
    } catch (const OsError&) {
        return false;
    }
}

std::optional<std::string> FolderHandle::read_own_file(const std::string& name) const {
    const std::string path = below(name);
    const Fd judged = judged_own_file(fd_, name, path);
    if (!judged.valid()) return std::nullopt;
    if (!ownership().others_may_read(judged.get(), path)) throw PermissionError(owner_only_text());
    // Opened for reading through the descriptor judged, never by the name again: its link in
    // /proc leads to the very file it holds, whatever stands at the name by now.
    Fd fd(::open(("/proc/self/fd/" + std::to_string(judged.get())).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) throw path_error(errno, path);
    return read_all(fd.get(), path);
}

std::string FolderHandle::final_path() const {
    std::error_code ec;
    const auto p = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd_), ec);
    if (ec) throw path_error(ec.value(), path_);
    return p.string();
}

SystemHandle FolderHandle::system_handle() const {
    return fd_;
}

std::string FolderHandle::child_path(const std::string& name) const {
    return "/dev/fd/" + std::to_string(fd_) + "/" + name;
}

std::pair<FolderHandle, std::string> FolderHandle::open_parent(const std::string& path) {
    const std::filesystem::path p(path);
    const std::string parent = p.has_parent_path() ? p.parent_path().string() : ".";
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw os_error(errno, parent);
    return {FolderHandle(fd, parent), p.filename().string()};
}

std::string FolderHandle::read_file(const std::string& name) const {
    const std::string path = below(name);
    // Not blocking: a pipe planted at the name must not hold the reader.
    Fd fd(::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) throw path_error(errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw path_error(errno, path);
    if (!S_ISREG(st.st_mode)) throw path_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path);
    return read_all(fd.get(), path);
}

NewFile FolderHandle::make_file(const std::string& name, bool remove_link) const {
    const std::string path = below(name);
    std::string kept = name, subject = cp_shorten(path, NAME_CUT);
    // The file's own handle on its folder, to take the name away again if it goes unfinished.
    Fd folder(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
    if (!folder.valid()) throw path_error(errno, path_);
    // Only a file this call made is ever written: O_EXCL never opens what is there (a link, a
    // second name of someone else's file, a pipe), so that is taken away first.
    for (int attempt = 0;; ++attempt) {
        const int fd =
            open_whole(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, OWN_FILE_MODE);
        if (fd >= 0) return NewFile(SystemFile(fd, std::move(subject)), folder.release(), std::move(kept));
        if (errno != EEXIST || attempt > 0) throw path_error(errno, path);
        struct stat st {};
        if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throw path_error(errno, path);
        if (S_ISLNK(st.st_mode) && !remove_link) throw path_error(ELOOP, path);
        if (S_ISDIR(st.st_mode)) throw path_error(EISDIR, path);
        if (::unlinkat(fd_, name.c_str(), 0) != 0) throw path_error(errno, path);
    }
}

UnnamedFile FolderHandle::unnamed_file() const {
    std::string subject = cp_shorten(path_, NAME_CUT);
    const int fd = ::openat(fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) throw path_error(errno, path_);
    return UnnamedFile(SystemFile(fd, std::move(subject)));
}

bool FolderHandle::exists(const std::string& name) const {
    const std::string path = below(name);
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw path_error(errno, path);
}

std::vector<std::string> FolderHandle::names() const {
    return list_names(fd_, path_);
}

void FolderHandle::append_own_file(const std::string& name, std::string_view bytes) const {
    const std::string path = below(name);
    // Not blocking: a pipe planted at the name must not hold the writer.
    Fd fd(open_whole(fd_, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                     OWN_FILE_MODE));
    if (!fd.valid()) throw path_error(errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw path_error(errno, path);
    if (!S_ISREG(st.st_mode)) throw path_error(EINVAL, path);
    if (!ownership().is_own(fd.get(), path, false)) throw PermissionError(not_own_file_text(path));
    std::string subject = cp_shorten(path, NAME_CUT);
    SystemFile file(fd.release(), std::move(subject));
    file.write(bytes);
    file.finish();
}

}  // namespace kestrelink::platform
