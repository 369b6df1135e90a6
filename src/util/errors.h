#pragma once
// The error kinds of the program. Every message is the Russian text meant for the user.
//
// Each kind names itself through kind(): the crash log and the console show that name, and the
// panel maps it to its replies. A kind derived from another (HttpStatusError from RuntimeError)
// keeps its parent's name unless it is a kind of its own.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace kestrelink {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
    virtual const char* kind() const noexcept { return "Error"; }
};

// Bad input from the user, the network or a file.
struct ValidationError : Error {
    using Error::Error;
    const char* kind() const noexcept override { return "ValidationError"; }
};

// A missing key. Its text is the key in single quotes, as the API shows it ("'name'").
struct LookupError : Error {
    using Error::Error;
    static LookupError key(const std::string& name) { return LookupError("'" + name + "'"); }
    const char* kind() const noexcept override { return "LookupError"; }
};

struct PermissionError : Error {
    using Error::Error;
    const char* kind() const noexcept override { return "PermissionError"; }
};

struct NotFoundError : Error {
    using Error::Error;
    const char* kind() const noexcept override { return "NotFoundError"; }
};

// A child program or a lookup that outlived its limit. Kept apart from RuntimeError on purpose:
// handlers that catch runtime failures let a time-out pass.
struct TimeoutError : Error {
    using Error::Error;
    const char* kind() const noexcept override { return "TimeoutError"; }
};

struct RuntimeError : Error {
    using Error::Error;
    const char* kind() const noexcept override { return "RuntimeError"; }
};

// A failed system call: the error number and the text. `code` is an errno value, the number
// callers test (ENOENT, EADDRINUSE …). A failure that Windows numbered keeps that number too, in
// `windows_code`, so that the message can name it the way Windows' own documentation does.
struct OsError : Error {
    OsError(int code, const std::string& text) : Error(text), code(code) {}
    OsError(int code, uint32_t windows_code, const std::string& text)
        : Error(text), code(code), windows_code(windows_code) {}
    const char* kind() const noexcept override { return "OsError"; }
    int code;
    uint32_t windows_code = 0;  // GetLastError, WSAGetLastError or a returned status; 0 for none
};

// A request value of the wrong kind: a JSON body that is no object where a key is read from
// it, or a number where text belongs. No fault found by a check of ours, so the panel answers
// it as an internal failure.
struct TypeError : Error {
    using Error::Error;
    const char* kind() const noexcept override { return "TypeError"; }
};

// The name of any exception's kind: its own for ours, "Error" for every other.
inline const char* kind_of(const std::exception& e) noexcept {
    const auto* ours = dynamic_cast<const Error*>(&e);
    return ours ? ours->kind() : "Error";
}
// The one way a failed system call becomes an OsError, and its one text: "[Errno N] text",
// followed by ": 'subject'" when a subject (a file, a program, a host) is named. A number
// alone is an errno value.
OsError os_error(const std::error_code& ec, std::string_view subject = {});
OsError os_error(int code, std::string_view subject = {});
// Its code and its first path.
OsError os_error(const std::filesystem::filesystem_error& e);
// A failure Windows numbered, in Windows' own form: "[WinError N] text", followed by
// ": 'subject'" as above. `code` is the errno value callers test, `text` Windows' message for
// `windows_code`. The Windows implementations reach it through windows_error
// (util/win32/windows_error.h), which knows both.
OsError windows_os_error(int code, uint32_t windows_code, std::string_view text, std::string_view subject = {});

}  // namespace kestrelink
