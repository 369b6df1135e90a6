#pragma once
// Opening one name inside a folder that is held open, by that handle (NtCreateFile with a root
// folder): no path text is looked up again, so a folder on the way that someone renamed or
// replaced with a link after it was opened is never entered, and a link (any reparse point) at
// the name is opened as itself, never followed, unless the caller trusts where it leads. The
// folder handle (platform/folder_handle.h) and the file calls on names in a held folder
// (util/own_folder.h) are built on it.
#include <windows.h>

#include <string>
#include <vector>

#include "util/win32/windows_error.h"

namespace kestrelink {

// What is done when something is, or is not, at the name (NtCreateFile's dispositions).
enum class AtName : ULONG {
    open = 1,          // what is there; nothing there fails with ENOENT
    create = 2,        // a new one; anything there fails with EEXIST
    open_or_make = 3,  // what is there, else a new one
};

// The kind of object wanted (NtCreateFile's options, by their documented values).
enum BelowKind : ULONG {
    ANY_KIND = 0,
    FOLDER_ONLY = 0x1,       // anything else fails with ENOTDIR
    NO_FOLDER = 0x40,        // a folder fails with EISDIR
    GONE_ON_CLOSE = 0x1000,  // removed when the last handle is closed
};

struct BelowRequest {
    ACCESS_MASK access = FILE_READ_ATTRIBUTES;
    ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    AtName at_name = AtName::open;
    ULONG kind = ANY_KIND;                     // BelowKind bits
    ULONG attributes = FILE_ATTRIBUTE_NORMAL;  // of a new file
    void* security = nullptr;                  // of a new file or folder (a SECURITY_DESCRIPTOR)
    bool follow_link = false;                  // a link at the name leads on (a plain read trusts it)
};

// Why a call below failed: Windows' number (a native status turned into it as the Win32 calls
// do), and the errno value callers test, which says more than Windows' number where the
// program gives the status its own meaning (a link stopped at: ELOOP; a folder: EISDIR).
struct BelowFailure {
    int code = 0;
    DWORD windows_code = 0;
};

// The handle of `name` (one component) in the folder `folder`, for synchronous use; on failure
// INVALID_HANDLE_VALUE, with `failure` telling why.
HANDLE open_below(HANDLE folder, const std::wstring& name, const BelowRequest& how, BelowFailure& failure) noexcept;

// Whether `h` is a link (a reparse point of any kind) and whether it is a folder.
struct Kind {
    bool link = false;
    bool folder = false;
    bool disk_file = false;  // a file of a file system, not a device or a pipe
};
// False (with `failure`) when the system cannot tell.
bool kind_of(HANDLE h, Kind& kind, BelowFailure& failure) noexcept;

// Removes the name of the file or folder open as `h` (opened with DELETE access): at once where
// the file system allows it, else when the last handle to it is closed.
bool remove_by_handle(HANDLE h, BelowFailure& failure) noexcept;

// One entry of a folder as its listing tells it.
struct BelowEntry {
    std::wstring name;
    DWORD attributes = 0;  // FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_REPARSE_POINT …
};
// The entries of the folder open as `folder` (with FILE_LIST_DIRECTORY), without "." and "..", in
// the order the file system lists them. The listing goes through a handle of its own, so that
// another thread may list the same folder at the same time.
bool list_below(HANDLE folder, std::vector<BelowEntry>& out, BelowFailure& failure);

// What a rename does with a name already taken.
enum class Taken {
    refuse,         // fails with EEXIST and replaces nothing
    replace,        // the file there is replaced, unless someone holds it open (EACCES)
    replace_posix,  // replaced at once, also while someone holds it open sharing deletion (the
                    // POSIX rename of Windows 10 1709 and later; elsewhere refused as ERROR_INVALID_PARAMETER)
};

// Gives the file or folder open as `h` (with DELETE access) the name `name` (one component) in the
// folder `folder`. The object held is what moves, whatever its old name leads to by now.
bool rename_below(HANDLE h, HANDLE folder, const std::wstring& name, BelowFailure& failure,
                  Taken taken = Taken::refuse) noexcept;

}  // namespace kestrelink
