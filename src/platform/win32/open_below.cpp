#include "platform/win32/open_below.h"

#include <cerrno>

#include "util/win32/wide.h"
#include "util/win32/windows_error.h"

namespace kestrelink::platform {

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
};

const NtCalls& nt() {
    static const NtCalls calls = [] {
        NtCalls c;
        if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
            c.create =
                reinterpret_cast<NtCreateFileCall>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtCreateFile")));
            c.error_of = reinterpret_cast<StatusToErrorCall>(
                reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
        }
        return c;
    }();
    return calls;
}

int errno_of_status(NtStatus status, size_t name_length) {
    switch (status) {
        case FILE_IS_A_FOLDER:
            return EISDIR;
        case NOT_A_FOLDER:
            return ENOTDIR;
        case NAME_TOO_LONG:
            return ENAMETOOLONG;
        case STOPPED_ON_LINK:
            return ELOOP;
        case NAME_INVALID:
            return name_length > LONGEST_NAME ? ENAMETOOLONG : EINVAL;
        default:
            return errno_of(nt().error_of ? nt().error_of(status) : ERROR_GEN_FAILURE);
    }
}

}  // namespace

HANDLE open_below(HANDLE folder, const std::wstring& name, const BelowRequest& how, int& code) noexcept {
    const NtCalls& calls = nt();
    if (!calls.create) {
        code = ENOSYS;
        return INVALID_HANDLE_VALUE;
    }
    if (name.size() > LONGEST_NAME) {
        code = ENAMETOOLONG;
        return INVALID_HANDLE_VALUE;
    }
    NtText text{static_cast<USHORT>(name.size() * sizeof(wchar_t)), static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                const_cast<PWSTR>(name.c_str())};
    NtObject object{sizeof(NtObject), folder, &text, NAME_IGNORES_CASE, how.security, nullptr};
    NtIoStatus io{};
    HANDLE h = INVALID_HANDLE_VALUE;
    const NtStatus status = calls.create(&h, how.access | SYNCHRONIZE, &object, &io, nullptr, how.attributes, how.share,
                                         static_cast<ULONG>(how.at_name),
                                         how.kind | SYNCHRONOUS_UNALERTABLE | OPEN_THE_REPARSE_POINT, nullptr, 0);
    if (status < 0) {
        code = errno_of_status(status, name.size());
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

bool kind_of(HANDLE h, Kind& kind, int& code) noexcept {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        code = errno_of(GetLastError());
        return false;
    }
    kind.link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    kind.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    kind.disk_file = GetFileType(h) == FILE_TYPE_DISK;
    return true;
}

bool remove_by_handle(HANDLE h, int& code) noexcept {
    // The name goes at once (POSIX semantics, Windows 10 and later), so that a file of the same
    // name can be made right after, even while someone else still has the old one open.
    struct {
        DWORD flags;
    } at_once{0x1 /* delete */ | 0x2 /* POSIX semantics */ | 0x10 /* also when read-only */};
    if (SetFileInformationByHandle(h, DISPOSITION_EX, &at_once, sizeof at_once)) return true;
    FILE_DISPOSITION_INFO on_close{TRUE};
    if (SetFileInformationByHandle(h, FileDispositionInfo, &on_close, sizeof on_close)) return true;
    code = errno_of(GetLastError());
    return false;
}

}  // namespace kestrelink::platform
