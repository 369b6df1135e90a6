// The stand-in of a Windows tool under Wine, where a Linux script started from Windows code loses
// its output and exit code. StandInTools copies this one program over each tool's name
// (powershell.exe, schtasks.exe …); it keeps the rules of the shell stand-in of
// support/stand_in_tools.cpp: the tool is its own file name without ".exe", its state lives in
// ".stand-in" beside it, and it writes the same call records and answers by the same rules.
//
// It stands alone (no library of ours), so that a fault of the program's own Windows code never
// hides behind the same fault in the stand-in that checks it.
#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The file's bytes; empty when it is missing.
std::string read(const std::wstring& path) {
    std::string bytes;
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return bytes;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        bytes.append(buf, got);
    CloseHandle(h);
    return bytes;
}

void write_all(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD put = 0;
        if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr)) return;
        bytes.remove_prefix(put);
    }
}

void write(const std::wstring& path, std::string_view bytes) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    write_all(h, bytes);
    CloseHandle(h);
}

// As the shell's "$(cat file)": trailing line breaks do not count.
std::string without_trailing_breaks(std::string text) {
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Decoded by Windows itself, as the shell stand-in leaves it to base64(1).
std::string base64_decoded(const std::string& text) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size,
                              nullptr, nullptr))
        return {};
    std::string out(size, '\0');
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(out.data()), &size, nullptr, nullptr))
        return {};
    out.resize(size);
    return out;
}

std::string from_utf16le(const std::string& bytes) {
    std::wstring text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return utf8(text);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    const size_t slash = self.find_last_of(L"\\/");
    std::wstring name = self.substr(slash + 1);
    if (name.size() > 4 && CompareStringOrdinal(name.c_str() + name.size() - 4, 4, L".exe", 4, TRUE) == CSTR_EQUAL)
        name.resize(name.size() - 4);
    const std::wstring s = self.substr(0, slash) + L"\\.stand-in";

    // A call claims its number by making its folder, which only one call can do.
    std::wstring c;
    for (unsigned i = 1;; ++i) {
        c = s + L"\\calls\\" + std::to_wstring(i);
        if (CreateDirectoryW(c.c_str(), nullptr)) break;
        if (!exists(s + L"\\calls")) return 125;
    }
    // Its start time before its number: the number may pass to a new process once this one is
    // gone, and the two together name this one (the number marks the record as there).
    FILETIME created{}, ended{}, kernel{}, user{};
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    write(c + L"\\started", std::to_string(ULARGE_INTEGER{{created.dwLowDateTime, created.dwHighDateTime}}.QuadPart));
    write(c + L"\\pid", std::to_string(GetCurrentProcessId()) + "\n");
    write(c + L"\\tool", utf8(name));
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(utf8(argv[i]));
    std::string nul_ended, joined;
    for (size_t i = 0; i < args.size(); ++i) {
        nul_ended += args[i] + '\0';
        joined += (i ? " " : "") + args[i];
    }
    std::string script = joined;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i - 1] == "-Command") script = args[i];
        if (args[i - 1] == "-EncodedCommand") script = from_utf16le(base64_decoded(args[i]));
    }
    write(c + L"\\argv", nul_ended);
    write(c + L"\\script", script);

    CreateDirectoryW((c + L"\\env").c_str(), nullptr);
    for (const std::string& v : lines_of(read(s + L"\\record_env"))) {
        const std::wstring var = wide(v);
        std::wstring value(32768, L'\0');
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(var.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) continue;
        value.resize(n);
        // As printenv writes it: the value and a line break.
        write(c + L"\\env\\" + var, utf8(value) + "\n");
    }

    const std::string text = without_trailing_breaks(script);
    const std::wstring rules = s + L"\\rules\\" + name;
    std::wstring r = rules + L"\\default";
    for (unsigned k = 1; exists(rules + L"\\" + std::to_wstring(k)); ++k) {
        const std::wstring rule = rules + L"\\" + std::to_wstring(k);
        if (text.find(without_trailing_breaks(read(rule + L"\\match"))) != std::string::npos) {
            r = rule;
            break;
        }
    }
    if (exists(r + L"\\reads_input")) {
        std::string input;
        char buf[65536];
        DWORD got = 0;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &got, nullptr) && got > 0)
            input.append(buf, got);
        write(c + L"\\input", input);
    }
    if (exists(r + L"\\hold")) {
        write(c + L"\\held", "");
        while (!exists(c + L"\\release"))
            Sleep(10);
    }
    if (exists(r + L"\\writes")) write(wide(read(r + L"\\writes")), read(r + L"\\written"));
    const std::string out = exists(r + L"\\out_from") ? read(wide(read(r + L"\\out_from"))) : read(r + L"\\out");
    write_all(GetStdHandle(STD_OUTPUT_HANDLE), out);
    write_all(GetStdHandle(STD_ERROR_HANDLE), read(r + L"\\err"));
    const std::string code = read(r + L"\\code");
    return code.empty() ? 0 : static_cast<int>(std::stoul(code));
}
