#include "util/file_replace.h"

#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "util/random.h"
#include "util/text.h"
#include "util/win32/open_below.h"
#include "util/win32/place_calls.h"
#include "util/win32/wide.h"
#include "util/win32/win_handle.h"
#include "util/win32/windows_error.h"

namespace kestrelink {

namespace {

// The rename class of Windows 10 1709 and its flags, as Windows documents them; the mingw-w64
// headers offer them only to programs that require that version.
constexpr auto FILE_RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD RENAME_REPLACE_IF_EXISTS = 0x1;
constexpr DWORD RENAME_POSIX_SEMANTICS = 0x2;

// What FileRenameInfoEx reads: FILE_RENAME_INFO with a word of flags where the older class reads
// one byte. The new name follows in place of its first character.
struct RenameInfoEx {
    DWORD flags;
    HANDLE root_directory;
    DWORD name_bytes;
    WCHAR name[1];
};
static_assert(offsetof(RenameInfoEx, root_directory) == offsetof(FILE_RENAME_INFO, RootDirectory));
static_assert(offsetof(RenameInfoEx, name_bytes) == offsetof(FILE_RENAME_INFO, FileNameLength));
static_assert(offsetof(RenameInfoEx, name) == offsetof(FILE_RENAME_INFO, FileName));

// A holder that keeps the target open is waited for this long, in rounds of these many ms.
constexpr DWORD WAITS_MS[] = {1, 2, 4, 8, 16, 32};

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// One of the names a replacement works on (util/file_place.h), and its name in UTF-16: the name
// in its held folder, through which alone it is reached, or the path text.
struct Place {
    FilePlace at;
    std::wstring wide;
};

// None when the text is not UTF-8.
std::optional<Place> place_of(const FilePlace& at) {
    Place place{at, {}};
    if (!to_utf16(at.name(), place.wide)) return std::nullopt;
    return place;
}

// The whole path of `name`, which the rename class wants; empty on failure.
std::wstring full_path(const std::wstring& name) {
    std::wstring out(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(name.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
        if (n == 0) return {};
        if (n < out.size()) {
            out.resize(n);
            return out;
        }
        out.resize(n);  // n counts the terminating null here
    }
}

// `place` opened to be renamed: the link itself moves, as rename(2) moves it, not the file it
// leads to.
WinHandle open_to_move(const Place& place) {
    return WinHandle(create_file(place.at, DELETE | SYNCHRONIZE, SHARE_ALL, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS));
}

// Gives the file open as `file` the name `to` with the rename class `what` and its `flags` (the
// older class reads their first byte as "replace"). 0 when it took place.
DWORD rename_to(HANDLE file, const Place& to, FILE_INFO_BY_HANDLE_CLASS what, DWORD flags) {
    if (to.at.held()) {
        BelowFailure failure;
        const Taken taken = (flags & RENAME_POSIX_SEMANTICS)     ? Taken::replace_posix
                            : (flags & RENAME_REPLACE_IF_EXISTS) ? Taken::replace
                                                                 : Taken::refuse;
        return rename_below(file, static_cast<HANDLE>(to.at.folder()), to.wide, failure, taken) ? 0
                                                                                                : failure.windows_code;
    }
    const std::wstring target = full_path(to.wide);
    if (target.empty()) return GetLastError();
    const size_t name_bytes = target.size() * sizeof(WCHAR);
    std::vector<std::byte> buffer(offsetof(RenameInfoEx, name) + name_bytes + sizeof(WCHAR));
    auto* info = new (buffer.data()) RenameInfoEx{};
    info->flags = flags;
    info->name_bytes = static_cast<DWORD>(name_bytes);
    std::memcpy(buffer.data() + offsetof(RenameInfoEx, name), target.c_str(), name_bytes + sizeof(WCHAR));
    if (SetFileInformationByHandle(file, what, info, static_cast<DWORD>(buffer.size()))) return 0;
    return GetLastError();
}

// The Windows error of the rename with POSIX semantics: the old file leaves the name at once,
// whoever has it open (sharing deletion) keeps it. 0 when it took place.
DWORD posix_rename(const Place& from, const Place& to) {
    const WinHandle file = open_to_move(from);
    if (!file) return GetLastError();
    return rename_to(file.get(), to, FILE_RENAME_INFO_EX, RENAME_REPLACE_IF_EXISTS | RENAME_POSIX_SEMANTICS);
}

// The plain rename, replacing a file at `to` when `replace`. Between path texts it is the system's
// own move; a name in a held folder is moved by its handle, as that move does.
DWORD move_file(const Place& from, const Place& to, bool replace) {
    if (!from.at.held() && !to.at.held()) {
        const DWORD flags = replace ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH : 0;
        return MoveFileExW(from.wide.c_str(), to.wide.c_str(), flags) ? 0 : GetLastError();
    }
    const WinHandle file = open_to_move(from);
    if (!file) return GetLastError();
    return rename_to(file.get(), to, FileRenameInfo, replace ? RENAME_REPLACE_IF_EXISTS : 0);
}

// The POSIX rename where the system and the file system have it; on any refusal of it (before
// Windows 10 1709 and under Wine ERROR_INVALID_PARAMETER, on FAT or a network share another) the
// plain rename, whose answer then counts. A refusal for the files' own sake, a missing source or
// a target held without shared deletion, comes back from that one as well.
DWORD rename_once(const Place& from, const Place& to) {
    return posix_rename(from, to) == 0 ? 0 : move_file(from, to, true);
}

// Whether the refusal came from someone holding the file at `to` open: the one refusal that
// waiting or moving the file aside gets past. A folder or a read-only file there is refused for
// good.
bool held_open(DWORD error, const Place& to) {
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
    const DWORD attributes = file_attributes(to.at);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
}

// Moves the open file at `to` aside to a name of its own, puts `from` in its place and deletes
// the old file, which goes with its holder's last handle. The name is missing from the first
// rename to the second, which is therefore the plain one, the quickest. Should `from` not go in,
// the old file comes back, unless another writer's file has taken the name meanwhile.
DWORD replace_aside(const Place& from, const Place& to) {
    const std::optional<Place> aside = place_of(to.at.with_suffix("." + hex_encode(random_bytes(6)) + ".old"));
    if (!aside) return ERROR_NO_UNICODE_TRANSLATION;
    if (const DWORD error = move_file(to, *aside, false)) return error;
    const DWORD error = move_file(from, to, true);
    if (!error) {
        delete_file(aside->at);
    } else if (move_file(*aside, to, false) != 0 && file_attributes(to.at) != INVALID_FILE_ATTRIBUTES) {
        delete_file(aside->at);
    }
    return error;
}

// Windows' answer to the whole replacement: 0 when it took place. A holder of the target is
// waited for when `wait`.
DWORD replace(const FilePlace& from, const FilePlace& to, bool wait) {
    const std::optional<Place> source = place_of(from), target = place_of(to);
    if (!source || !target) return ERROR_NO_UNICODE_TRANSLATION;
    DWORD error = rename_once(*source, *target);
    for (const DWORD pause : WAITS_MS) {
        if (!wait || !held_open(error, *target)) break;
        Sleep(pause);
        error = rename_once(*source, *target);
    }
    if (held_open(error, *target)) error = replace_aside(*source, *target);
    return error;
}

bool replace_or_errno(const FilePlace& from, const FilePlace& to, bool wait) noexcept {
    try {
        const DWORD error = replace(from, to, wait);
        if (!error) return true;
        errno = errno_of(error);
    } catch (...) {
        errno = ENOMEM;
    }
    return false;
}

}  // namespace

bool replace_file(const std::string& from, const std::string& to) noexcept {
    try {
        return replace_or_errno(FilePlace::of_path(from), FilePlace::of_path(to), true);
    } catch (...) {
        errno = ENOMEM;
    }
    return false;
}

bool replace_file(const FilePlace& from, const FilePlace& to) noexcept {
    return replace_or_errno(from, to, true);
}

void replace_file_or_throw(const std::string& from, const std::string& to) {
    if (const DWORD error = replace(FilePlace::of_path(from), FilePlace::of_path(to), true))
        throw windows_error(error, to);
}

void replace_file_or_throw(const FilePlace& from, const FilePlace& to) {
    if (const DWORD error = replace(from, to, true)) throw windows_error(error, to.subject());
}

bool replace_file_now(const FilePlace& from, const FilePlace& to) noexcept {
    return replace_or_errno(from, to, false);
}

void replace_file_now_or_throw(const FilePlace& from, const FilePlace& to) {
    if (const DWORD error = replace(from, to, false)) throw windows_error(error, to.subject());
}

}  // namespace kestrelink
