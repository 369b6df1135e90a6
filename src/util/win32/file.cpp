#include "util/file.h"

#include <windows.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "util/errors.h"
#include "util/file_open.h"
#include "util/own_folder.h"
#include "util/system_file.h"
#include "util/win32/open_below.h"
#include "util/win32/place_calls.h"
#include "util/win32/wide.h"
#include "util/win32/win_handle.h"
#include "util/win32/windows_error.h"

namespace kestrelink {

namespace {

// FILETIME counts 100 ns from 1601; the system clock here counts from 1970.
constexpr uint64_t FROM_1601_TO_1970 = 116444736000000000ULL;

bool is_folder(const std::wstring& name) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder `name` lies in; "" when it names none (a root, a single name).
std::wstring parent_of(const std::wstring& name) {
    const size_t cut = name.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return {};
    if (cut == 0) return name.size() > 1 ? name.substr(0, 1) : std::wstring();  // "\folder" below the drive's root
    if (cut == 2 && name[1] == L':') return name.size() > 3 ? name.substr(0, 3) : std::wstring();
    return name.substr(0, cut);
}

constexpr ACCESS_MASK FOLDER_ACCESS = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

[[noreturn]] void below_error(const BelowFailure& failure, const std::string& path) {
    throw windows_error_as(failure.code, failure.windows_code, path);
}

std::wstring wide_name(const FilePlace& place) {
    std::wstring name;
    if (!to_utf16(place.name(), name)) throw windows_error_as(EINVAL, ERROR_NO_UNICODE_TRANSLATION, place.subject());
    return name;
}

// The folder `place` in its held folder, made when missing (`make`), through the held handle, a
// link there never entered (ELOOP).
WinHandle folder_below(const FilePlace& place, bool make, ACCESS_MASK access) {
    BelowRequest how;
    how.access = access;
    how.at_name = make ? AtName::open_or_make : AtName::open;
    how.kind = FOLDER_ONLY;
    BelowFailure failure;
    WinHandle h(open_below(static_cast<HANDLE>(place.folder()), wide_name(place), how, failure));
    if (!h.valid()) below_error(failure, place.subject());
    // A junction there opens as itself, a folder too: it is no folder of this one's.
    Kind kind;
    if (!kind_of(h.get(), kind, failure)) below_error(failure, place.subject());
    if (kind.link) throw windows_error_as(ELOOP, ERROR_STOPPED_ON_SYMLINK, place.subject());
    return h;
}

// Folder by folder, as CreateDirectoryW makes one only where its parent stands, and the failure in
// Windows' words names the one that could not be made.
void make_tree(std::wstring name) {
    while (name.size() > 3 && (name.back() == L'\\' || name.back() == L'/'))
        name.pop_back();
    if (is_folder(name) || CreateDirectoryW(name.c_str(), nullptr)) return;
    DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) {
        const std::wstring parent = parent_of(name);
        if (!parent.empty() && parent != name) {
            make_tree(parent);
            if (CreateDirectoryW(name.c_str(), nullptr)) return;
            error = GetLastError();
        }
    }
    if (error == ERROR_ALREADY_EXISTS) {
        if (is_folder(name)) return;  // another made it meanwhile
        // A file in the way, which callers tell apart as Linux does.
        throw windows_error_as(ENOTDIR, error, utf8_of_utf16(name));
    }
    throw windows_error(error, utf8_of_utf16(name));
}

std::chrono::system_clock::time_point time_of(const FILETIME& t) {
    const uint64_t ticks = (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
    const auto since_1970 = std::chrono::duration<int64_t, std::ratio<1, 10000000>>(
        static_cast<int64_t>(ticks) - static_cast<int64_t>(FROM_1601_TO_1970));
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_1970));
}

struct FindHandle {
    HANDLE h;
    ~FindHandle() {
        if (h != INVALID_HANDLE_VALUE) FindClose(h);
    }
};

// What stands at a name directly in a held folder, a link as itself, asked through the held
// handle; the answer GetFileAttributesExW gives of a path.
bool held_facts(const FilePlace& place, WIN32_FILE_ATTRIBUTE_DATA& data) {
    BelowFailure failure;
    const WinHandle h(open_below(static_cast<HANDLE>(place.folder()), wide_name(place), BelowRequest{}, failure));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h.valid()) {
        SetLastError(failure.windows_code);
        return false;
    }
    if (!GetFileInformationByHandle(h.get(), &info)) return false;
    data.dwFileAttributes = info.dwFileAttributes;
    data.ftLastWriteTime = info.ftLastWriteTime;
    data.nFileSizeHigh = info.nFileSizeHigh;
    data.nFileSizeLow = info.nFileSizeLow;
    return true;
}

// Removes the file or link `place` through its held folder's handle; nothing there is no error,
// a folder is refused as DeleteFileW refuses it.
void remove_held(const FilePlace& place) {
    const std::string& path = place.subject();
    BelowRequest how;
    how.access = DELETE | FILE_READ_ATTRIBUTES;
    BelowFailure failure;
    const WinHandle h(open_below(static_cast<HANDLE>(place.folder()), wide_name(place), how, failure));
    if (!h.valid()) {
        if (failure.code == ENOENT) return;
        throw windows_error_as(failure.code, failure.windows_code, path);
    }
    Kind kind;
    if (!kind_of(h.get(), kind, failure)) throw windows_error_as(failure.code, failure.windows_code, path);
    if (kind.folder && !kind.link) throw windows_error(ERROR_ACCESS_DENIED, path);
    if (!remove_by_handle(h.get(), failure)) throw windows_error_as(failure.code, failure.windows_code, path);
}

// The entries of the folder open as `folder`, listed through its handle.
std::vector<FolderEntry> listing_of(HANDLE folder, const std::string& path) {
    BelowFailure failure;
    std::vector<BelowEntry> entries;
    if (!list_below(folder, entries, failure)) throw windows_error_as(failure.code, failure.windows_code, path);
    std::vector<FolderEntry> out;
    for (const BelowEntry& e : entries)
        out.push_back({utf8_of_utf16(e.name), (e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                       (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
    return out;
}

}  // namespace

void make_folders(const std::string& path) {
    if (path.empty()) return;
    make_tree(utf16_of(path));
}

void copy_file(const std::string& from, const std::string& to) {
    // CopyFileW does not say which side failed; a source that cannot be read is told by its own open.
    open_file(from, OpenMode::read);
    if (!CopyFileW(utf16_of(from).c_str(), utf16_of(to).c_str(), FALSE)) throw last_windows_error(to);
}

void remove_file(const std::string& path) {
    remove_file(FilePlace::of_path(path));
}

void remove_file(const FilePlace& place) {
    if (place.held()) return remove_held(place);
    const std::string& path = place.name();
    const std::wstring name = utf16_of(path);
    if (DeleteFileW(name.c_str())) return;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
    // A junction or a link to a folder is an entry of a folder's kind, removed as itself.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    const DWORD link = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & link) == link && RemoveDirectoryW(name.c_str())) return;
    throw windows_error(error, path);
}

std::optional<FileFacts> file_facts(const std::string& path) {
    return file_facts(FilePlace::of_path(path));
}

std::optional<FileFacts> file_facts(const FilePlace& place) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!(place.held() ? held_facts(place, data)
                       : GetFileAttributesExW(utf16_of(place.name()).c_str(), GetFileExInfoStandard, &data))) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        throw windows_error(error, place.subject());
    }
    return FileFacts{.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                     .size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow,
                     .modified = time_of(data.ftLastWriteTime)};
}

std::vector<FolderEntry> list_folder(const std::string& path) {
    std::vector<FolderEntry> out;
    WIN32_FIND_DATAW found{};
    const FindHandle find{FindFirstFileExW((utf16_of(path) + L"\\*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0)};
    if (find.h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return out;  // a drive's root without entries
        throw windows_error(error, path);
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        out.push_back({utf8_of_utf16(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                       (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
    } while (FindNextFileW(find.h, &found));
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) throw windows_error(error, path);
    return out;
}

void OwnFolder::Traits::close(SystemHandle h) noexcept {
    CloseHandle(static_cast<HANDLE>(h));
}

OwnFolder OwnFolder::open(const std::string& path) {
    const HANDLE h =
        CreateFileW(utf16_of(path).c_str(), FOLDER_ACCESS, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw last_windows_error(path);
    OwnFolder out(h, path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) throw last_windows_error(path);
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) throw windows_error_as(ENOTDIR, ERROR_DIRECTORY, path);
    return out;
}

OwnFolder OwnFolder::again() const {
    // The very object held, with the sharing it was held with: no name is looked up again.
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), static_cast<HANDLE>(handle()), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        throw last_windows_error(path_);
    return OwnFolder(copy, path_);
}

OwnFolder OwnFolder::folder(const std::string& name) const {
    const FilePlace at = place(name);
    return OwnFolder(folder_below(at, false, FOLDER_ACCESS).release(), at.subject());
}

OwnFolder OwnFolder::made_folder(const std::string& name) const {
    const FilePlace at = place(name);
    return OwnFolder(folder_below(at, true, FOLDER_ACCESS).release(), at.subject());
}

std::vector<FolderEntry> OwnFolder::list() const {
    if (!handle_.valid()) throw os_error(EBADF, path_);
    return listing_of(static_cast<HANDLE>(handle()), path_);
}

std::string temporary_folder() {
    std::wstring name(MAX_PATH + 1, L'\0');
    const DWORD n = GetTempPathW(static_cast<DWORD>(name.size()), name.data());
    if (n == 0 || n > name.size()) throw last_windows_error();
    name.resize(n);
    while (name.size() > 3 && (name.back() == L'\\' || name.back() == L'/'))
        name.pop_back();
    const std::string folder = utf8_of_utf16(name);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) throw last_windows_error(folder);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) throw windows_error(ERROR_DIRECTORY, folder);
    return folder;
}

}  // namespace kestrelink
