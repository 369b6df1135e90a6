// A file or folder held open without any sharing, as a backup or anti-virus program holds one, for
// the tests that drive kestrelink.exe from the Linux side (Wine keeps Windows' sharing rules
// between its processes, not towards Linux ones):
//
//   hold_file.exe <file or folder> <stop file> [deletable | locked | reading]
//
// opens <file> (made when missing; a folder that is there is held as the folder), writes "held"
// to standard output, and lets it go once <stop file> exists, or after two minutes. Code 1 when
// it does not open. With "deletable" it shares the file for deletion alone: nobody else may open
// it to read or write, while a rename over it could still replace it. With "locked" it opens an
// existing file to read alone, sharing everything, as any user may open the log, and locks its
// whole range (which a read handle may): no other process writes into it meanwhile. With
// "reading" it opens an existing file to read as any user may open one that all may read, sharing
// reading and writing but not deletion: nobody renames it, renames another file onto it or removes
// it meanwhile. It then also writes the file's owner and DACL as GetNamedSecurityInfoW reads them
// back, in SDDL: "rights <SDDL>".
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

namespace {

constexpr DWORD LONGEST_MS = 120000;
constexpr DWORD ROUND_MS = 50;

void say(const char* text) {
    DWORD put = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, lstrlenA(text), &put, nullptr);
}

// "rights <SDDL>\n" of the file's owner and DACL; "rights ?\n" when they cannot be read.
void say_rights(const wchar_t* path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    wchar_t* text = nullptr;
    char narrow[4096] = "?";
    if (GetNamedSecurityInfoW(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &sd) == ERROR_SUCCESS &&
        ConvertSecurityDescriptorToStringSecurityDescriptorW(
            sd, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr))
        WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
    LocalFree(text);
    LocalFree(sd);
    say("rights ");
    say(narrow);
    say("\n");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool deletable = argc == 4 && lstrcmpW(argv[3], L"deletable") == 0;
    const bool locked = argc == 4 && lstrcmpW(argv[3], L"locked") == 0;
    const bool reading = argc == 4 && lstrcmpW(argv[3], L"reading") == 0;
    if (argc != 3 && !deletable && !locked && !reading) return 2;
    const DWORD there = GetFileAttributesW(argv[1]);
    const bool folder = there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const DWORD sharing = deletable ? FILE_SHARE_DELETE : 0;
    // A folder opens only with backup semantics, and only as what is there.
    const HANDLE held =
        reading  ? CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr)
        : locked ? CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
        : folder
            ? CreateFileW(argv[1], GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
            : CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
    OVERLAPPED whole{};
    if (locked && !LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
        return 1;
    if (reading) say_rights(argv[1]);
    say("held\n");
    for (DWORD waited = 0; waited < LONGEST_MS; waited += ROUND_MS) {
        if (GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES) break;
        Sleep(ROUND_MS);
    }
    CloseHandle(held);
    return 0;
}
