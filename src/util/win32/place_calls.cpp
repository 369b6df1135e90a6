#include "util/win32/place_calls.h"

#include "util/win32/open_below.h"
#include "util/win32/wide.h"
#include "util/win32/win_handle.h"

namespace kestrelink {

namespace {

AtName at_name_of(DWORD creation) {
    switch (creation) {
        case CREATE_NEW:
            return AtName::create;
        case OPEN_ALWAYS:
            return AtName::open_or_make;
        default:
            return AtName::open;
    }
}

// The failure as the Win32 call leaves it: an exclusive creation that found the name taken says
// "the file exists" there, where the native status reads "already exists".
void set_failure(const BelowFailure& failure, DWORD creation) {
    SetLastError(creation == CREATE_NEW && failure.windows_code == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS
                                                                                        : failure.windows_code);
}

// The name of `place` in its held folder, opened through the held handle.
HANDLE open_held(const FilePlace& place, const BelowRequest& how, DWORD creation) {
    std::wstring name;
    if (!to_utf16(place.name(), name)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return INVALID_HANDLE_VALUE;
    }
    BelowFailure failure;
    HANDLE h = open_below(static_cast<HANDLE>(place.folder()), name, how, failure);
    if (h == INVALID_HANDLE_VALUE) set_failure(failure, creation);
    return h;
}

// The path's UTF-16 form for the Win32 call; false, as the call fails on such a name, when it is
// not UTF-8.
bool wide_of(const std::string& path, std::wstring& name) {
    if (to_utf16(path, name)) return true;
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
}

// `call`'s answer, or `failed` with the failure a Win32 call gives when memory runs out.
template <class T, class Call>
T or_failed(T failed, Call call) noexcept {
    try {
        return call();
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return failed;
    }
}

}  // namespace

HANDLE create_file(const FilePlace& place, DWORD access, DWORD share, void* security, DWORD creation,
                   DWORD flags) noexcept {
    return or_failed<HANDLE>(INVALID_HANDLE_VALUE, [&] {
        if (place.held()) {
            // As CreateFileW asks the system: the attributes are always readable, and without
            // backup semantics a folder is no file.
            BelowRequest how;
            how.access = access | FILE_READ_ATTRIBUTES;
            how.share = share;
            how.at_name = at_name_of(creation);
            how.kind = (flags & FILE_FLAG_BACKUP_SEMANTICS) ? ANY_KIND : NO_FOLDER;
            how.attributes = (flags & 0xFFFF) ? (flags & 0xFFFF) : FILE_ATTRIBUTE_NORMAL;
            how.security = security;
            how.follow_link = (flags & FILE_FLAG_OPEN_REPARSE_POINT) == 0;
            return open_held(place, how, creation);
        }
        std::wstring name;
        if (!wide_of(place.name(), name)) return INVALID_HANDLE_VALUE;
        SECURITY_ATTRIBUTES attributes{static_cast<DWORD>(sizeof(SECURITY_ATTRIBUTES)), security, FALSE};
        return CreateFileW(name.c_str(), access, share, security ? &attributes : nullptr, creation, flags, nullptr);
    });
}

DWORD file_attributes(const FilePlace& place) noexcept {
    return or_failed<DWORD>(INVALID_FILE_ATTRIBUTES, [&] {
        if (place.held()) {
            const WinHandle h(open_held(place, BelowRequest{}, OPEN_EXISTING));
            BY_HANDLE_FILE_INFORMATION info{};
            if (!h.valid() || !GetFileInformationByHandle(h.get(), &info)) return INVALID_FILE_ATTRIBUTES;
            return info.dwFileAttributes;
        }
        std::wstring name;
        if (!wide_of(place.name(), name)) return INVALID_FILE_ATTRIBUTES;
        return GetFileAttributesW(name.c_str());
    });
}

bool delete_file(const FilePlace& place) noexcept {
    return or_failed<bool>(false, [&] {
        if (place.held()) {
            BelowRequest how;
            how.access = DELETE;
            how.kind = NO_FOLDER;
            const WinHandle h(open_held(place, how, OPEN_EXISTING));
            BelowFailure failure;
            if (!h.valid()) return false;
            if (remove_by_handle(h.get(), failure)) return true;
            SetLastError(failure.windows_code);
            return false;
        }
        std::wstring name;
        if (!wide_of(place.name(), name)) return false;
        return DeleteFileW(name.c_str()) != 0;
    });
}

}  // namespace kestrelink
