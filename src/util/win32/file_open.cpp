// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "util/file_open.h"
#include "util/file_place.h"
#include "util/system_file.h"
#include "util/win32/changing_rights.h"
#include "util/win32/owner_only_rights.h"
#include "util/win32/place_calls.h"
#include "util/win32/process_token.h"
#include "util/win32/wide.h"
#include "util/win32/win_handle.h"
#include "util/win32/windows_error.h"

namespace kestrelink {

namespace {

// How each mode opens: its access (a writer may read the file's attributes too, so that it can
// measure through its handle what the file holds: util/file_writer.h), what happens to an
// existing or a missing file, and the stream it becomes. A file of the program's own, written or
// read by its name, is opened as itself, never through a link (a reparse point) at the name, with
// the right to read its owner, and emptied or read only once judged (open_handle).
struct Disposition {
    DWORD access;
    DWORD creation;
    int fd_flags;
    const char* stream_mode;
};

Disposition disposition_of(OpenMode mode) {
    switch (mode) {
        case OpenMode::read:
        case OpenMode::read_own:
            // GENERIC_READ holds the rights to read the attributes and the owner.
            return {GENERIC_READ, OPEN_EXISTING, _O_RDONLY, "rb"};
        case OpenMode::write:
            return {GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL, OPEN_ALWAYS, _O_WRONLY, "wb"};
        case OpenMode::append:
        case OpenMode::append_owner_only:
            // Without the right to write data anywhere else, the system puts every write at the
            // end, whoever else appends meanwhile.
            return {FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE, OPEN_ALWAYS,
                    _O_WRONLY | _O_APPEND, "ab"};
        case OpenMode::create_new:
        case OpenMode::create_owner_only:
        case OpenMode::create_roles_only:
            // msvcrt's "x" does not refuse an existing file (it truncates it); CREATE_NEW also
            // refuses a link or a folder under the name.
            return {GENERIC_WRITE | FILE_READ_ATTRIBUTES, CREATE_NEW, _O_WRONLY, "wb"};
    }
    return {GENERIC_READ, OPEN_EXISTING, _O_RDONLY, "rb"};
}

// Why a file did not open: the errno value callers test and, when Windows refused it, Windows'
// own number (0 when the name or the C library failed).
struct Refusal {
    int code = 0;
    DWORD windows_code = 0;
};

// Whether `owner` stands for this process: its user, or Administrators or SYSTEM, whom no user
// can give a file to (an elevated token gives what it makes to Administrators). A process of a
// user who is no administrator writes into such a file only as far as its rights let that user
// anyway: the window appends to its log after an elevated run of its own rotated it.
bool owner_here(PSID owner) noexcept {
    if (owner == nullptr || !IsValidSid(owner)) return false;
    if (token_user() != nullptr && EqualSid(owner, token_user())) return true;
    return is_well_known_sid(owner, WinBuiltinAdministratorsSid) || is_well_known_sid(owner, WinLocalSystemSid);
}

// Why the file open as `h` may not be written or read as the program's own by its name
// (refuse_foreign_file); no code when it may. The owners that count are the same for both: no
// user can give a file to Administrators or SYSTEM. A file that its DACL lets anyone else change
// (util/win32/changing_rights.h) is nobody's own: whoever may write it chose what the program would
// read or append to. A second name counts against it only when
// `one_name`: in a folder the role holds (util/own_folder.h) nobody but an administrator adds
// names, and one who kept a copy by a hard link left the program's own file.
Refusal refusal_of(HANDLE h, bool one_name) noexcept {
    if (GetFileType(h) != FILE_TYPE_DISK) return {EINVAL, ERROR_BAD_FILE_TYPE};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        const DWORD error = GetLastError();
        return {errno_of(error), error};
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return {ELOOP, ERROR_STOPPED_ON_SYMLINK};
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {EISDIR, ERROR_DIRECTORY};
    if (one_name && info.nNumberOfLinks > 1) return {EMLINK, ERROR_TOO_MANY_LINKS};
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD read = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, nullptr, nullptr, nullptr, &sd);
    if (read != ERROR_SUCCESS) return {errno_of(read), read};
    const LocalMemory<void> hold(sd);
    if (!owner_here(owner) || !only_administrators_change(sd, token_user())) return {EPERM, ERROR_ACCESS_DENIED};
    return {};
}

// CreateFileW opens a folder only with backup semantics and refuses it otherwise as "access
// denied": callers are told it is a folder (EISDIR, as Linux refuses a folder written to), the
// reader still Windows' number and word.
int errno_of_refusal(DWORD error, const FilePlace& place) {
    if (error == ERROR_ACCESS_DENIED) {
        const DWORD attributes = file_attributes(place);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return EISDIR;
    }
    return errno_of(error);
}

// Every file is opened sharing reading, writing and deletion, so that no open here ever stands in
// the way of a replacement (util/file_replace.h) or of another reader or writer; a name in a held
// folder through the held handle (util/win32/place_calls.h). An invalid handle with `why` filled
// in on failure.
WinHandle open_handle(const FilePlace& place, OpenMode mode, Refusal& why) noexcept {
    try {
        std::wstring name;
        if (!to_utf16(place.name(), name)) {
            why = {EINVAL};
            return {};
        }
        const Disposition how = disposition_of(mode);
        const DWORD flags = FILE_ATTRIBUTE_NORMAL | (mode == OpenMode::read ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
        // The rights go into the call that makes the file: set afterwards, they would leave
        // whoever opened it in between with what the folder handed down.
        LocalMemory<void> rights;
        if (mode == OpenMode::create_owner_only || mode == OpenMode::append_owner_only ||
            mode == OpenMode::create_roles_only) {
            rights = mode == OpenMode::create_roles_only ? roles_only_descriptor() : owner_only_descriptor();
            if (!rights) {
                const DWORD error = GetLastError();
                why = {errno_of(error), error};
                return {};
            }
        }
        WinHandle h(create_file(place, how.access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, rights.get(),
                                how.creation, flags));
        if (!h) {
            const DWORD error = GetLastError();
            why = {errno_of_refusal(error, place), error};
            return h;
        }
        // A file that stood at the name and is written into or read as the program's own is
        // judged: a plain read trusts where the name leads, and a new file is this process's own.
        if (how.creation != OPEN_ALWAYS && mode != OpenMode::read_own) return h;
        why = refusal_of(h.get(), !place.held());
        if (why.code == 0 && mode == OpenMode::write && !SetEndOfFile(h.get())) {
            const DWORD error = GetLastError();
            why = {errno_of(error), error};
        }
        if (why.code == 0) return h;
    } catch (...) {
        why = {ENOMEM};
    }
    return {};
}

// The handle of open_handle as a stream; nullptr with `why` filled in on failure.
std::FILE* open_shared(const FilePlace& place, OpenMode mode, Refusal& why) noexcept {
    WinHandle h = open_handle(place, mode, why);
    if (!h) return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h.get()), _O_BINARY | disposition_of(mode).fd_flags);
    if (fd < 0) {
        why = {EMFILE};
        return nullptr;
    }
    h.release();  // the descriptor owns it now
    errno = 0;
    std::FILE* f = _fdopen(fd, disposition_of(mode).stream_mode);
    if (!f) {
        why = {errno ? errno : EMFILE};
        _close(fd);  // closes the handle as well
    }
    return f;
}

[[noreturn]] void refuse(const Refusal& why, std::string_view path) {
    if (why.windows_code) throw windows_error_as(why.code, why.windows_code, path);
    throw os_error(why.code, path);
}

}  // namespace

std::FILE* open_utf8(const FilePlace& place, OpenMode mode) noexcept {
    Refusal why;
    std::FILE* f = open_shared(place, mode, why);
    if (!f) errno = why.code;
    return f;
}

File open_file(const std::string& path, OpenMode mode) {
    return open_file(FilePlace::of_path(path), mode);
}

File open_file(const FilePlace& place, OpenMode mode) {
    Refusal why;
    File f(open_shared(place, mode, why));
    if (!f) refuse(why, place.subject());
    return f;
}

SystemHandle open_system_file(const FilePlace& place, OpenMode mode, std::string_view subject) {
    Refusal why;
    WinHandle h = open_handle(place, mode, why);
    if (!h) refuse(why, subject);
    return h.release();
}

void refuse_foreign_file(void* file, std::string_view path, bool held) {
    const Refusal why = refusal_of(file, !held);
    if (why.code != 0) refuse(why, path);
}

bool seek_file(std::FILE* f, long long offset) noexcept {
    return _fseeki64(f, offset, SEEK_SET) == 0;
}

bool measure_file(std::FILE* f, unsigned long long& size) noexcept {
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    LARGE_INTEGER bytes{};
    if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &bytes)) return false;
    size = static_cast<unsigned long long>(bytes.QuadPart);
    return true;
}

bool count_names(std::FILE* f, unsigned long long& names) noexcept {
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    BY_HANDLE_FILE_INFORMATION info{};
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return false;
    names = info.nNumberOfLinks;
    return true;
}

size_t read_some(std::FILE* f, char* into, size_t size, const std::string& path) {
    // Straight from the handle: the C library would keep only its own errno of the failure.
    // Nothing is ever read through the stream's buffer, so the two never disagree.
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    if (h == INVALID_HANDLE_VALUE) throw os_error(EBADF, path);
    DWORD got = 0;
    const auto ask = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!ReadFile(h, into, ask, &got, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
        throw windows_error(error, path);
    }
    return got;
}

}  // namespace kestrelink
