// Pipes of the names the program would make next, made first by another process, as any user may
// make a pipe of any name:
//
//   hold_pipes.exe <folder> <pipe name>...
//
// makes a pipe of each name (every other one as the first and only instance of its name, the
// rest open to any number of instances), waiting for a client on each; then makes <folder>\held.
// Once <folder>\stop exists (or after two minutes) it writes into <folder>\connected how many of
// its pipes a client opened, and ends. Code 1 when a pipe cannot be made.
#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr DWORD LONGEST_MS = 120000;
constexpr DWORD ROUND_MS = 20;

struct Held {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED connect{};
    bool connected = false;
};

// Made whole under another name and then renamed: a reader that sees the name reads it all.
bool make_file(const std::wstring& path, const std::string& text) {
    const std::wstring part = path + L".part";
    const HANDLE f =
        CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    CloseHandle(f);
    return MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const std::wstring folder = argv[1];
    std::vector<Held> held(static_cast<size_t>(argc - 2));
    for (size_t i = 0; i < held.size(); ++i) {
        Held& h = held[i];
        const bool only = i % 2 == 0;
        h.pipe = CreateNamedPipeW(
            argv[i + 2], PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (only ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, only ? 1 : PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0,
            nullptr);
        if (h.pipe == INVALID_HANDLE_VALUE) return 1;
        h.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        h.connect.hEvent = h.event;
        if (!ConnectNamedPipe(h.pipe, &h.connect) && GetLastError() == ERROR_PIPE_CONNECTED) h.connected = true;
    }
    if (!make_file(folder + L"\\held", "held")) return 1;
    for (DWORD waited = 0; waited < LONGEST_MS; waited += ROUND_MS) {
        if (GetFileAttributesW((folder + L"\\stop").c_str()) != INVALID_FILE_ATTRIBUTES) break;
        Sleep(ROUND_MS);
    }
    int connected = 0;
    for (Held& h : held) {
        if (h.connected || WaitForSingleObject(h.event, 0) == WAIT_OBJECT_0) ++connected;
        CancelIoEx(h.pipe, &h.connect);
        CloseHandle(h.pipe);
    }
    make_file(folder + L"\\connected", std::to_string(connected));
    return 0;
}
