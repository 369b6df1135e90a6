#include "platform/folder_handle.h"

// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/free_name.h"
#include "platform/ownership.h"
#include "platform/path_segments.h"
#include "platform/win32/final_name.h"
#include "platform/win32/own_rights.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/system_file.h"
#include "util/text.h"
#include "util/win32/open_below.h"
#include "util/win32/wide.h"
#include "util/win32/win_handle.h"
#include "util/win32/windows_error.h"

namespace kestrelink::platform {

namespace {

// Shorter than elsewhere: Windows' messages are longer than the C library's.
constexpr size_t PATH_CUT = 150;
constexpr int PRIVATE_TRIES = 8;
constexpr size_t PRIVATE_RANDOM = 12;
constexpr size_t UNNAMED_RANDOM = 16;

// The administrators and the system alone, also for everything made inside later; nothing is
// inherited from the folder above, whoever may change that one.
constexpr const wchar_t* PRIVATE_SDDL = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

constexpr ACCESS_MASK FOLDER_ACCESS = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
constexpr DWORD ERROR_DIRECTORY_NOT_SUPPORTED = 336;
#endif

// Windows' number for a failure whose meaning the program tells itself.
DWORD windows_code_of(int code) {
    switch (code) {
        case ELOOP:
            return ERROR_STOPPED_ON_SYMLINK;
        case EISDIR:
            return ERROR_DIRECTORY_NOT_SUPPORTED;
        case ENOTDIR:
            return ERROR_DIRECTORY;
        case EINVAL:
            return ERROR_INVALID_NAME;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EMFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        default:
            return ERROR_GEN_FAILURE;
    }
}

// Names below a folder may come from elsewhere, 64 KB long: a message shows the path's
// beginning and its end.
OsError path_error(int code, const std::string& path) {
    return windows_error_as(code, windows_code_of(code), cp_shorten(path, PATH_CUT));
}
OsError path_error(const BelowFailure& f, const std::string& path) {
    return windows_error_as(f.code, f.windows_code, cp_shorten(path, PATH_CUT));
}
OsError windows_path_error(DWORD windows_code, const std::string& path) {
    return windows_error(windows_code, cp_shorten(path, PATH_CUT));
}

// Every byte of the file open as `h` from where it stands.
std::string read_all(HANDLE h, const std::string& path) {
    return read_every_byte(h, cp_shorten(path, PATH_CUT));
}

HANDLE as_handle(native_handle h) {
    return reinterpret_cast<HANDLE>(h);
}

native_handle as_native(HANDLE h) {
    return reinterpret_cast<native_handle>(h);
}

// A ':' would open a stream inside the file of that name rather than a name of the folder.
std::wstring checked_name(const std::string& name, const std::string& path) {
    std::wstring wide;
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos ||
        !to_utf16(name, wide))
        throw path_error(EINVAL, path);
    return wide;
}

// `name` in the folder `folder` with `how`; throws OsError naming `path`.
WinHandle open_at(HANDLE folder, const std::wstring& name, const BelowRequest& how, const std::string& path) {
    BelowFailure failure;
    WinHandle h(open_below(folder, name, how, failure));
    if (!h.valid()) throw path_error(failure, path);
    return h;
}

Kind kind_at(HANDLE h, const std::string& path) {
    Kind kind;
    BelowFailure failure;
    if (!kind_of(h, kind, failure)) throw path_error(failure, path);
    return kind;
}

// What is at `name` right now, opened as itself to be looked at, with `more` rights besides (DELETE
// to remove it, READ_CONTROL to judge it); an invalid handle when nothing is there.
WinHandle look_at(HANDLE folder, const std::wstring& name, ACCESS_MASK more, const std::string& path) {
    BelowFailure failure;
    BelowRequest how;
    how.access = FILE_READ_ATTRIBUTES | more;
    WinHandle h(open_below(folder, name, how, failure));
    if (!h.valid() && failure.code != ENOENT) throw path_error(failure, path);
    return h;
}

void remove_opened(HANDLE h, const std::string& path) {
    BelowFailure failure;
    if (!remove_by_handle(h, failure)) throw path_error(failure, path);
}

std::vector<std::string> list_names(HANDLE folder, const std::string& path) {
    std::vector<BelowEntry> entries;
    BelowFailure failure;
    if (!list_below(folder, entries, failure)) throw windows_path_error(failure.windows_code, path);
    std::vector<std::string> out;
    for (const BelowEntry& e : entries)
        out.push_back(utf8_of_utf16(e.name));
    return out;
}

// Removes `name` in `folder`, a folder with everything below it; a link is removed as itself.
void remove_at(HANDLE folder, const std::wstring& name, const std::string& path) {
    BelowRequest how;
    how.access = DELETE | FOLDER_ACCESS;
    BelowFailure failure;
    WinHandle h(open_below(folder, name, how, failure));
    if (!h.valid()) {
        if (failure.code == ENOENT) return;
        throw path_error(failure, path);
    }
    const Kind kind = kind_at(h.get(), path);
    if (kind.folder && !kind.link)
        for (const std::string& inner : list_names(h.get(), path))
            remove_at(h.get(), utf16_of(inner), path + "\\" + inner);
    remove_opened(h.get(), path);
}

LocalMemory<void> private_security(const std::string& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(PRIVATE_SDDL, SDDL_REVISION_1, &sd, nullptr))
        throw windows_path_error(GetLastError(), path);
    return LocalMemory<void>(sd);
}

// The program's own rights for a new folder, set by the call that makes it.
LocalMemory<void> own_security(const std::string& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(own_sddl_here(true).c_str(), SDDL_REVISION_1, &sd,
                                                              nullptr))
        throw windows_path_error(GetLastError(), path);
    return LocalMemory<void>(sd);
}

// A new folder `name` in `folder`, made by this very call with `security` (its owner and
// protection from the start): there is no moment in which someone else could open it with rights
// of theirs. Invalid when it cannot be made (EEXIST: something is there).
WinHandle new_folder(HANDLE folder, const std::wstring& name, void* security, BelowFailure& failure) {
    BelowRequest how;
    how.access = FOLDER_ACCESS | READ_CONTROL;
    how.at_name = AtName::create;
    how.kind = FOLDER_ONLY;
    how.security = security;
    return WinHandle(open_below(folder, name, how, failure));
}

// Whether the two handles are of one object.
bool same_object(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION one{}, other{};
    return GetFileInformationByHandle(a, &one) && GetFileInformationByHandle(b, &other) &&
           one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
           one.nFileIndexLow == other.nFileIndexLow;
}

WinHandle open_folder_by_path(const std::string& path) {
    WinHandle h(CreateFileW(utf16_of(path).c_str(), FOLDER_ACCESS | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) throw windows_path_error(GetLastError(), path);
    if (!kind_at(h.get(), path).folder) throw path_error(ENOTDIR, path);
    return h;
}

// `name` in `folder` opened as itself (a link is never followed) when it is a regular file of the
// program's own (platform/ownership.h); invalid when it is not, or nothing is there. Throws
// OsError naming `path` when it cannot be opened or judged.
WinHandle judged_own_file(HANDLE folder, const std::wstring& name, const std::string& path) {
    WinHandle h = look_at(folder, name, READ_CONTROL, path);
    if (!h.valid()) return h;
    const Kind kind = kind_at(h.get(), path);
    if (kind.link || kind.folder || !kind.disk_file || !ownership().is_own(as_native(h.get()), path, false))
        return WinHandle();
    return h;
}

}  // namespace

NewFile::~NewFile() {
    if (file_) take_away();
}

void NewFile::take_away() noexcept {
    // Only while the handle is held: a close that failed has taken it, and the file stays.
    if (file_) {
        BelowFailure ignored;
        remove_by_handle(file_.get(), ignored);
    }
    file_ = SystemFile();
}

std::FILE* UnnamedFile::read_stream() const {
    file_.check_whole();
    // The same open file, from its start: the file goes only with the last of its handles.
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), file_.get(), GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        throw windows_path_error(GetLastError(), file_.subject());
    WinHandle owned(copy);
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(owned.get(), start, nullptr, FILE_BEGIN))
        throw windows_path_error(GetLastError(), file_.subject());
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(owned.get()), _O_BINARY | _O_RDONLY);
    if (fd < 0) throw path_error(EMFILE, file_.subject());
    owned.release();
    std::FILE* f = _fdopen(fd, "rb");
    if (f == nullptr) {
        const int code = errno;
        _close(fd);
        throw os_error(code ? code : ENOMEM, file_.subject());
    }
    return f;
}

FolderHandle FolderHandle::open_trusted(const std::string& path) {
    make_folders(path);
    return FolderHandle(as_native(open_folder_by_path(path).release()), path);
}

FolderHandle FolderHandle::own(const std::string& path, NotOwn not_own, std::vector<MovedAside>* moved) {
    const FolderAndName split = folder_and_name(path);
    const std::string parent = split.folder.empty() ? "." : split.folder;
    const FolderHandle above = [&] {
        make_folders(parent);
        // A root keeps its separator to be opened, and gives it to the names below only once.
        const bool root = parent.ends_with('\\') || parent.ends_with('/');
        return FolderHandle(as_native(open_folder_by_path(parent).release()),
                            root ? parent.substr(0, parent.size() - 1) : parent);
    }();
    FolderHandle own = above.own_folder(split.name, not_own, moved);
    // Held from here on without letting anyone move or remove it, `rd /s` of an administrator
    // included: its name stays the folder's while this handle lives, so nobody can put a link or
    // a folder of theirs there meanwhile. Another role of the program opens, judges and uses it
    // all the same, as none asks for the right to move it but to move aside what is not the
    // program's own; the same object is opened again, no name is looked up.
    WinHandle kept(ReOpenFile(as_handle(own.fd_), FOLDER_ACCESS | READ_CONTROL | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    if (!kept.valid()) throw windows_path_error(GetLastError(), own.path_);
    // Wine opens a handle again by the name it was opened with: what it gave must be the folder
    // judged, else someone put another at the name meanwhile.
    if (!same_object(kept.get(), as_handle(own.fd_))) throw PermissionError(not_own_text(own.path_));
    own.take(as_native(kept.release()));
    return own;
}

std::string FolderHandle::below(const std::string& name) const {
    return path_ + "\\" + name;
}

std::string FolderHandle::name() const {
    return path_.substr(path_.find_last_of("\\/") + 1);
}

FolderHandle FolderHandle::private_folder(const std::string& prefix) const {
    const auto security = private_security(below(prefix));
    WinHandle h;
    // A name already taken, by chance or by someone who made a folder there first, is passed over.
    const std::optional<std::string> name =
        take_free_name(prefix, PRIVATE_RANDOM, "", PRIVATE_TRIES, [&](const std::string& candidate) {
            const std::string path = below(candidate);
            BelowFailure failure;
            h = new_folder(as_handle(fd_), checked_name(candidate, path), security.get(), failure);
            if (h.valid()) return true;
            if (failure.code != EEXIST) throw path_error(failure, path);
            return false;
        });
    if (!name) throw path_error(EEXIST, below(prefix));
    return FolderHandle(as_native(h.release()), below(*name));
}

void FolderHandle::remove_tree(const std::string& name) const {
    const std::string path = below(name);
    remove_at(as_handle(fd_), checked_name(name, path), path);
}

FolderHandle FolderHandle::folder(const std::string& name) const {
    const std::string path = below(name);
    const std::wstring wide = checked_name(name, path);
    BelowRequest how;
    how.access = FOLDER_ACCESS;
    how.at_name = AtName::open_or_make;
    how.kind = FOLDER_ONLY;
    BelowFailure failure;
    WinHandle h(open_below(as_handle(fd_), wide, how, failure));
    if (!h.valid()) {
        // A link to a file is "not a folder" to the system; it is told as the link it is.
        if (failure.code == ENOTDIR) {
            WinHandle there = look_at(as_handle(fd_), wide, 0, path);
            if (there.valid() && kind_at(there.get(), path).link) throw path_error(ELOOP, path);
        }
        throw path_error(failure, path);
    }
    // A link to a folder opens as itself, a folder too: it is never entered.
    if (kind_at(h.get(), path).link) throw path_error(ELOOP, path);
    return FolderHandle(as_native(h.release()), path);
}

std::optional<FolderHandle> FolderHandle::make_own_folder(const std::string& name) const {
    const std::string path = below(name);
    const auto security = own_security(path);
    BelowFailure failure;
    WinHandle made = new_folder(as_handle(fd_), checked_name(name, path), security.get(), failure);
    if (made.valid()) return FolderHandle(as_native(made.release()), path);
    if (failure.code == EEXIST) return std::nullopt;
    throw path_error(failure, path);
}

FolderHandle::Found FolderHandle::hold(const std::string& name, std::optional<FolderHandle>& held) const {
    const std::string path = below(name);
    BelowRequest how;
    how.access = FOLDER_ACCESS | READ_CONTROL;
    BelowFailure failure;
    WinHandle h(open_below(as_handle(fd_), checked_name(name, path), how, failure));
    if (!h.valid()) {
        if (failure.code == ENOENT) return Found::nothing;
        throw path_error(failure, path);
    }
    const Kind kind = kind_at(h.get(), path);
    held.emplace(FolderHandle(as_native(h.release()), path));
    return kind.link ? Found::link : kind.folder ? Found::folder : Found::other;
}

FolderHandle::Renamed FolderHandle::rename_aside(FolderHandle& held, const std::string& name,
                                                 const std::string& aside) const {
    const std::string path = below(name);
    // The very object that was judged, opened again by its handle for the move: no name is
    // looked up, so nothing put at the name meanwhile is moved in its stead. A handle of someone
    // else's that does not let it be moved makes this fail.
    WinHandle h(ReOpenFile(as_handle(held.fd_), DELETE | FOLDER_ACCESS | READ_CONTROL | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    if (!h.valid()) throw windows_path_error(GetLastError(), path);
    BelowFailure failure;
    if (!rename_below(h.get(), as_handle(fd_), checked_name(aside, path), failure)) {
        if (failure.code == EEXIST) return Renamed::aside_taken;
        throw path_error(failure, path);
    }
    ownership().between_moves(path);
    // What is read from it later goes through the handle that moved it, which Wine (unlike
    // Windows, where every handle is the object's) keeps at its new name.
    held.take(as_native(h.release()));
    return Renamed::moved;
}

OsError FolderHandle::meaning_error(int code, const std::string& path) {
    return path_error(code, path);
}

bool FolderHandle::own_file(const std::string& name) const {
    const std::string path = below(name);
    const std::wstring wide = checked_name(name, path);
    try {
        return judged_own_file(as_handle(fd_), wide, path).valid();
    } catch (const OsError&) {
        return false;
    }
}

std::optional<std::string> FolderHandle::read_own_file(const std::string& name) const {
    const std::string path = below(name);
    const WinHandle judged = judged_own_file(as_handle(fd_), checked_name(name, path), path);
    if (!judged.valid()) return std::nullopt;
    if (!ownership().others_may_read(as_native(judged.get()), path)) throw PermissionError(owner_only_text());
    // Opened for reading by the handle judged, never by the name again: whatever stands at the
    // name by now, this is the very file.
    WinHandle h(ReOpenFile(judged.get(), FILE_GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    if (!h.valid()) throw windows_path_error(GetLastError(), path);
    return read_all(h.get(), path);
}

std::string FolderHandle::final_path() const {
    const std::string name = final_name_of(as_handle(fd_));
    if (name.empty()) throw windows_path_error(GetLastError(), path_);
    return name;
}

SystemHandle FolderHandle::system_handle() const {
    return as_handle(fd_);
}

std::string FolderHandle::child_path(const std::string& name) const {
    return final_path() + "\\" + name;
}

std::pair<FolderHandle, std::string> FolderHandle::open_parent(const std::string& path) {
    const std::filesystem::path p = path_from_utf8(path);
    const std::string parent = p.has_parent_path() ? utf8_of(p.parent_path()) : ".";
    WinHandle h = open_folder_by_path(parent);
    return {FolderHandle(as_native(h.release()), parent), utf8_of(p.filename())};
}

std::string FolderHandle::read_file(const std::string& name) const {
    const std::string path = below(name);
    BelowRequest how;
    how.access = FILE_GENERIC_READ;
    WinHandle h = open_at(as_handle(fd_), checked_name(name, path), how, path);
    const Kind kind = kind_at(h.get(), path);
    if (kind.link) throw path_error(ELOOP, path);
    if (kind.folder) throw path_error(EISDIR, path);
    if (!kind.disk_file) throw windows_error_as(EINVAL, ERROR_BAD_FILE_TYPE, cp_shorten(path, PATH_CUT));
    return read_all(h.get(), path);
}

NewFile FolderHandle::make_file(const std::string& name, bool remove_link) const {
    const std::string path = below(name);
    const std::wstring wide = checked_name(name, path);
    std::string subject = cp_shorten(path, PATH_CUT);
    BelowRequest how;
    // Measured through its handle when it is finished, and taken away through it when it is not.
    how.access = FILE_GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE;
    how.share = FILE_SHARE_READ | FILE_SHARE_DELETE;
    how.at_name = AtName::create;
    how.kind = NO_FOLDER;
    // Only a file this call made is ever written: exclusive creation never opens what is there
    // (a link, a second name of someone else's file), so that is taken away first.
    for (int attempt = 0;; ++attempt) {
        BelowFailure failure;
        WinHandle h(open_below(as_handle(fd_), wide, how, failure));
        if (h.valid()) return NewFile(SystemFile(h.release(), std::move(subject)), NO_NATIVE_HANDLE, {});
        if (failure.code != EEXIST || attempt > 0) throw path_error(failure, path);
        WinHandle there = look_at(as_handle(fd_), wide, DELETE, path);
        if (!there.valid()) continue;  // gone meanwhile
        const Kind kind = kind_at(there.get(), path);
        if (kind.link && !remove_link) throw path_error(ELOOP, path);
        if (kind.folder && !kind.link) throw path_error(EISDIR, path);
        // Removed through the handle that was looked at: what goes is what was judged.
        remove_opened(there.get(), path);
    }
}

UnnamedFile FolderHandle::unnamed_file() const {
    // Windows has no file without a name: a new one that nobody else may open, whose name goes
    // at once where the file system allows it, and which goes with its last handle.
    BelowRequest how;
    how.access = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
    how.share = 0;
    how.at_name = AtName::create;
    how.kind = NO_FOLDER | GONE_ON_CLOSE;
    how.attributes = FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN;
    WinHandle h;
    BelowFailure failure;
    const std::optional<std::string> name =
        take_free_name("~kl-", UNNAMED_RANDOM, ".tmp", PRIVATE_TRIES, [&](const std::string& candidate) {
            h = WinHandle(open_below(as_handle(fd_), utf16_of(candidate), how, failure));
            if (h.valid()) return true;
            if (failure.code != EEXIST) throw path_error(failure, path_);
            return false;
        });
    if (!name) throw path_error(failure, path_);
    remove_by_handle(h.get(), failure);  // else it goes on close all the same
    std::string subject = cp_shorten(path_, PATH_CUT);
    return UnnamedFile(SystemFile(h.release(), std::move(subject)));
}

bool FolderHandle::exists(const std::string& name) const {
    const std::string path = below(name);
    BelowFailure failure;
    WinHandle h(open_below(as_handle(fd_), checked_name(name, path), BelowRequest{}, failure));
    if (h.valid()) return true;
    if (failure.code == ENOENT || failure.code == ENOTDIR) return false;
    // Something is there, though this process may not look at it (or it is on its way out).
    if (failure.code == EACCES) return true;
    throw path_error(failure, path);
}

std::vector<std::string> FolderHandle::names() const {
    return list_names(as_handle(fd_), path_);
}

void FolderHandle::append_own_file(const std::string& name, std::string_view bytes) const {
    const std::string path = below(name);
    BelowRequest how;
    // Appending alone: every write lands at the file's end, whoever else writes to it.
    how.access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL;
    how.at_name = AtName::open_or_make;
    how.kind = NO_FOLDER;
    WinHandle h = open_at(as_handle(fd_), checked_name(name, path), how, path);
    const Kind kind = kind_at(h.get(), path);
    if (kind.link) throw path_error(ELOOP, path);
    if (!kind.disk_file) throw windows_error_as(EINVAL, ERROR_BAD_FILE_TYPE, cp_shorten(path, PATH_CUT));
    if (!ownership().is_own(as_native(h.get()), path, false)) throw PermissionError(not_own_file_text(path));
    std::string subject = cp_shorten(path, PATH_CUT);
    SystemFile file(h.release(), std::move(subject));
    file.write(bytes);
    file.finish();
}

}  // namespace kestrelink::platform
