#include "util/file.h"

#include <windows.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "util/errors.h"
#include "util/file_open.h"
#include "util/held_folder.h"
#include "util/system_file.h"
#include "util/win32/held_names.h"
#include "util/win32/open_below.h"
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

// The folder `place` in its held folder, made when missing, through the held handle.
void make_held_folder(const HeldPlace& place, const std::string& path) {
    BelowRequest how;
    how.at_name = AtName::open_or_make;
    how.kind = FOLDER_ONLY;
    BelowFailure failure;
    const WinHandle h(open_below(place.folder, place.name, how, failure));
    if (!h.valid()) throw windows_error_as(failure.code, failure.windows_code, path);
    // A junction there opens as itself, a folder too: it is no folder of this one's.
    Kind kind;
    if (!kind_of(h.get(), kind, failure)) throw windows_error_as(failure.code, failure.windows_code, path);
    if (kind.link) throw windows_error_as(ELOOP, ERROR_STOPPED_ON_SYMLINK, path);
}

// Folder by folder, as CreateDirectoryW makes one only where its parent stands, and the failure in
// Windows' words names the one that could not be made. A held folder is there, and a folder
// directly in one is made through its handle (util/held_folder.h).
void make_tree(std::wstring name) {
    while (name.size() > 3 && (name.back() == L'\\' || name.back() == L'/'))
        name.pop_back();
    const std::string text = utf8_of_utf16(name);
    if (is_held_folder(text)) return;
    if (const std::optional<HeldPlace> place = held_place(text)) return make_held_folder(*place, text);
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
bool held_facts(const HeldPlace& place, WIN32_FILE_ATTRIBUTE_DATA& data) {
    BelowFailure failure;
    const WinHandle h(open_below(place.folder, place.name, BelowRequest{}, failure));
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
void remove_held(const HeldPlace& place, const std::string& path) {
    BelowRequest how;
    how.access = DELETE | FILE_READ_ATTRIBUTES;
    BelowFailure failure;
    const WinHandle h(open_below(place.folder, place.name, how, failure));
    if (!h.valid()) {
        if (failure.code == ENOENT) return;
        throw windows_error_as(failure.code, failure.windows_code, path);
    }
    Kind kind;
    if (!kind_of(h.get(), kind, failure)) throw windows_error_as(failure.code, failure.windows_code, path);
    if (kind.folder && !kind.link) throw windows_error(ERROR_ACCESS_DENIED, path);
    if (!remove_by_handle(h.get(), failure)) throw windows_error_as(failure.code, failure.windows_code, path);
}

// The entries of a held folder, or of a folder directly in one (a link there is not entered: it
// is ELOOP), listed through the held handle; none when `path` is neither.
std::optional<std::vector<FolderEntry>> held_listing(const std::string& path) {
    WinHandle opened;
    HANDLE folder = INVALID_HANDLE_VALUE;
    BelowFailure failure;
    if (const std::optional<SystemHandle> held = held_folder(path)) {
        folder = static_cast<HANDLE>(*held);
    } else if (const std::optional<HeldPlace> place = held_place(path)) {
        BelowRequest how;
        how.access = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
        how.kind = FOLDER_ONLY;
        opened = WinHandle(open_below(place->folder, place->name, how, failure));
        Kind kind;
        if (opened.valid() && kind_of(opened.get(), kind, failure) && kind.link)
            throw windows_error_as(ELOOP, ERROR_STOPPED_ON_SYMLINK, path);
        if (!opened.valid()) throw windows_error_as(failure.code, failure.windows_code, path);
        folder = opened.get();
    } else {
        return std::nullopt;
    }
    std::vector<BelowEntry> entries;
    if (!list_below(folder, entries, failure)) throw windows_error_as(failure.code, failure.windows_code, path);
    std::vector<FolderEntry> out;
    for (const BelowEntry& e : entries)
        out.push_back({utf8_of_utf16(e.name), (e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                       (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
    return out;
}

// Copies `from` to `to` through the program's own opens, which reach a name in a held folder
// through its handle: the old file at `to` goes first, and the copy is a new file.
void copy_through_opens(const std::string& from, const std::string& to) {
    SystemFile in = SystemFile::open(from, OpenMode::read);
    remove_file(to);
    SystemFile out = SystemFile::open(to, OpenMode::create_new);
    out.write(in.read_all());
    out.finish();
}

}  // namespace

void make_folders(const std::string& path) {
    if (path.empty()) return;
    make_tree(utf16_of(path));
}

void copy_file(const std::string& from, const std::string& to) {
    if (held_place(from) || held_place(to)) return copy_through_opens(from, to);
    // CopyFileW does not say which side failed; a source that cannot be read is told by its own open.
    open_file(from, OpenMode::read);
    if (!CopyFileW(utf16_of(from).c_str(), utf16_of(to).c_str(), FALSE)) throw last_windows_error(to);
}

void remove_file(const std::string& path) {
    if (const std::optional<HeldPlace> place = held_place(path)) return remove_held(*place, path);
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

std::string path_through_held(const std::string& path) {
    return path;
}

std::optional<FileFacts> file_facts(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const std::optional<HeldPlace> place = held_place(path);
    if (!(place ? held_facts(*place, data)
                : GetFileAttributesExW(utf16_of(path).c_str(), GetFileExInfoStandard, &data))) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        throw windows_error(error, path);
    }
    return FileFacts{.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                     .size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow,
                     .modified = time_of(data.ftLastWriteTime)};
}

std::vector<FolderEntry> list_folder(const std::string& path) {
    if (std::optional<std::vector<FolderEntry>> held = held_listing(path)) return std::move(*held);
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
