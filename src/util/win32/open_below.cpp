#include "util/win32/open_below.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "util/win32/wide.h"
#include "util/win32/windows_error.h"

namespace kestrelink {

namespace {

// The documented shapes of the native call; the SDK keeps them in the driver kit's headers.
using NtStatus = LONG;

struct NtText {
    USHORT length;  // in bytes
    USHORT capacity;
    PWSTR buffer;
};

struct NtObject {
    ULONG length;
    HANDLE root;
    NtText* name;
    ULONG attributes;
    void* security;
    void* quality_of_service;
};

struct NtIoStatus {
    union {
        NtStatus status;
        void* pointer;
    };
    ULONG_PTR information;
};

using NtCreateFileCall = NtStatus(NTAPI*)(HANDLE*, ACCESS_MASK, NtObject*, NtIoStatus*, LARGE_INTEGER*, ULONG, ULONG,
                                          ULONG, ULONG, void*, ULONG);
using StatusToErrorCall = ULONG(NTAPI*)(NtStatus);
using NtSetInformationFileCall = NtStatus(NTAPI*)(HANDLE, NtIoStatus*, void*, ULONG, ULONG);

constexpr ULONG NAME_IGNORES_CASE = 0x40;           // as every Win32 open does
constexpr ULONG SYNCHRONOUS_UNALERTABLE = 0x20;     // ReadFile/WriteFile wait as on any file
constexpr ULONG OPEN_THE_REPARSE_POINT = 0x200000;  // a link is opened as itself

constexpr NtStatus NAME_INVALID = static_cast<NtStatus>(0xC0000033);
constexpr NtStatus FILE_IS_A_FOLDER = static_cast<NtStatus>(0xC00000BA);
constexpr NtStatus NAME_TOO_LONG = static_cast<NtStatus>(0xC0000106);
constexpr NtStatus NOT_A_FOLDER = static_cast<NtStatus>(0xC0000103);
constexpr NtStatus STOPPED_ON_LINK = static_cast<NtStatus>(0x8000002D);

// A name longer than a file system takes; NTFS and FAT both stop at 255 UTF-16 units.
constexpr size_t LONGEST_NAME = 255;

// FileDispositionInfoEx, which the headers name only for a newer target than this program's.
constexpr auto DISPOSITION_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

struct NtCalls {
    NtCreateFileCall create = nullptr;
    StatusToErrorCall error_of = nullptr;
    NtSetInformationFileCall set_information = nullptr;
};

const NtCalls& nt() {
    static const NtCalls calls = [] {
        NtCalls c;
        if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
            c.create =
                reinterpret_cast<NtCreateFileCall>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtCreateFile")));
            c.error_of = reinterpret_cast<StatusToErrorCall>(
                reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
            c.set_information = reinterpret_cast<NtSetInformationFileCall>(
                reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtSetInformationFile")));
        }
        return c;
    }();
    return calls;
}

// FileRenameInformation: the native form of SetFileInformationByHandle's FileRenameInfo, whose
// root folder and one-component name it takes as they are; and its form with a word of flags
// where the older one reads one byte (FileRenameInformationEx), for the POSIX rename.
constexpr ULONG RENAME_INFORMATION = 10;
constexpr ULONG RENAME_INFORMATION_EX = 65;
constexpr DWORD RENAME_REPLACE_IF_EXISTS = 0x1;
constexpr DWORD RENAME_POSIX_SEMANTICS = 0x2;

BelowFailure failure_of_status(NtStatus status, size_t name_length) {
    BelowFailure f;
    f.windows_code = nt().error_of ? nt().error_of(status) : ERROR_GEN_FAILURE;
    f.code = errno_of(f.windows_code);
    switch (status) {
        case FILE_IS_A_FOLDER:
            f.code = EISDIR;
            break;
        case NOT_A_FOLDER:
            f.code = ENOTDIR;
            break;
        case NAME_TOO_LONG:
            f.code = ENAMETOOLONG;
            break;
        case STOPPED_ON_LINK:
            f.code = ELOOP;
            f.windows_code = ERROR_STOPPED_ON_SYMLINK;
            break;
        case NAME_INVALID:
            f.code = name_length > LONGEST_NAME ? ENAMETOOLONG : EINVAL;
            break;
        default:
            break;
    }
    return f;
}

// Whether the native call is there and the name one a file system takes; else why not.
bool may_call(const void* call, const std::wstring& name, BelowFailure& failure) {
    if (call == nullptr) {
        failure = {ENOSYS, ERROR_PROC_NOT_FOUND};
        return false;
    }
    if (name.size() > LONGEST_NAME) {
        failure = {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE};
        return false;
    }
    return true;
}

BelowFailure last_failure() {
    const DWORD error = GetLastError();
    return {errno_of(error), error};
}

}  // namespace

HANDLE open_below(HANDLE folder, const std::wstring& name, const BelowRequest& how, BelowFailure& failure) noexcept {
    const NtCalls& calls = nt();
    if (!may_call(reinterpret_cast<const void*>(calls.create), name, failure)) return INVALID_HANDLE_VALUE;
    NtText text{static_cast<USHORT>(name.size() * sizeof(wchar_t)), static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                const_cast<PWSTR>(name.c_str())};
    NtObject object{sizeof(NtObject), folder, &text, NAME_IGNORES_CASE, how.security, nullptr};
    NtIoStatus io{};
    HANDLE h = INVALID_HANDLE_VALUE;
    const NtStatus status = calls.create(
        &h, how.access | SYNCHRONIZE, &object, &io, nullptr, how.attributes, how.share, static_cast<ULONG>(how.at_name),
        how.kind | SYNCHRONOUS_UNALERTABLE | (how.follow_link ? 0 : OPEN_THE_REPARSE_POINT), nullptr, 0);
    if (status < 0) {
        failure = failure_of_status(status, name.size());
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

bool kind_of(HANDLE h, Kind& kind, BelowFailure& failure) noexcept {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        failure = last_failure();
        return false;
    }
    kind.link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    kind.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    kind.disk_file = GetFileType(h) == FILE_TYPE_DISK;
    return true;
}

bool remove_by_handle(HANDLE h, BelowFailure& failure) noexcept {
    // The name goes at once (POSIX semantics, Windows 10 and later), so that a file of the same
    // name can be made right after, even while someone else still has the old one open.
    struct {
        DWORD flags;
    } at_once{0x1 /* delete */ | 0x2 /* POSIX semantics */ | 0x10 /* also when read-only */};
    if (SetFileInformationByHandle(h, DISPOSITION_EX, &at_once, sizeof at_once)) return true;
    FILE_DISPOSITION_INFO on_close{TRUE};
    if (SetFileInformationByHandle(h, FileDispositionInfo, &on_close, sizeof on_close)) return true;
    failure = last_failure();
    return false;
}

bool list_below(HANDLE folder, std::vector<BelowEntry>& out, BelowFailure& failure) {
    // The listing's place is kept in the handle.
    const HANDLE copy = ReOpenFile(folder, FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_FLAG_BACKUP_SEMANTICS);
    if (copy == INVALID_HANDLE_VALUE) {
        failure = last_failure();
        return false;
    }
    struct Closed {
        HANDLE h;
        ~Closed() { CloseHandle(h); }
    } closed{copy};
    alignas(8) char buf[65536];
    for (FILE_INFO_BY_HANDLE_CLASS what = FileIdBothDirectoryRestartInfo;; what = FileIdBothDirectoryInfo) {
        if (!GetFileInformationByHandleEx(copy, what, buf, sizeof buf)) {
            if (GetLastError() == ERROR_NO_MORE_FILES) return true;
            failure = last_failure();
            return false;
        }
        for (size_t at = 0;;) {
            const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buf + at);
            const std::wstring_view name(e->FileName, e->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") out.push_back({std::wstring(name), e->FileAttributes});
            if (e->NextEntryOffset == 0) break;
            at += e->NextEntryOffset;
        }
    }
}

bool rename_below(HANDLE h, HANDLE folder, const std::wstring& name, BelowFailure& failure, Taken taken) noexcept {
    const NtCalls& calls = nt();
    if (!may_call(reinterpret_cast<const void*>(calls.set_information), name, failure)) return false;
    // FILE_RENAME_INFO has the native record's shape: a flag (a word of flags in the newer class,
    // at the same place), the root folder, the name's length in bytes and the name, which runs on
    // past the record's end.
    const size_t bytes = name.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    const DWORD flags = taken == Taken::replace_posix ? RENAME_REPLACE_IF_EXISTS | RENAME_POSIX_SEMANTICS
                        : taken == Taken::replace     ? RENAME_REPLACE_IF_EXISTS
                                                      : 0;
    std::memcpy(buffer.data(), &flags, sizeof flags);
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::copy(name.begin(), name.end(), info->FileName);
    NtIoStatus io{};
    const ULONG what = taken == Taken::replace_posix ? RENAME_INFORMATION_EX : RENAME_INFORMATION;
    const NtStatus status = calls.set_information(h, &io, info, static_cast<ULONG>(buffer.size()), what);
    if (status < 0) {
        failure = failure_of_status(status, name.size());
        return false;
    }
    return true;
}

}  // namespace kestrelink
