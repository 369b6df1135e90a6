#include <windows.h>

#include <algorithm>
#include <string>

#include "util/std_streams.h"
#include "util/text.h"

namespace kestrelink {

namespace {

// The console's characters; bytes that are not UTF-8 show as U+FFFD rather than not at all.
std::wstring console_text(std::string_view utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

void write_console(HANDLE h, std::wstring_view text) {
    // Pieces a console of any Windows version takes in one call, never between the two halves
    // of a surrogate pair.
    constexpr size_t PIECE = 8192;
    while (!text.empty()) {
        size_t n = std::min(text.size(), PIECE);
        if (n < text.size() && IS_HIGH_SURROGATE(text[n - 1])) --n;
        DWORD wrote = 0;
        if (!WriteConsoleW(h, text.data(), static_cast<DWORD>(n), &wrote, nullptr) || wrote == 0) return;
        text.remove_prefix(wrote);
    }
}

void write_file(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD wrote = 0;
        if (!WriteFile(h, bytes.data(), static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 20)), &wrote, nullptr) ||
            wrote == 0)
            return;
        bytes.remove_prefix(wrote);
    }
}

}  // namespace

void write_std(StdStream stream, std::string_view text) noexcept {
    try {
        const HANDLE h = GetStdHandle(stream == StdStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
        if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty()) return;
        const std::string lines = with_crlf(text);
        DWORD mode = 0;
        if (GetConsoleMode(h, &mode))
            write_console(h, console_text(lines));
        else
            write_file(h, lines);
    } catch (...) {
        // Out of memory for the copy: the text is lost, the caller goes on.
    }
}

}  // namespace kestrelink
