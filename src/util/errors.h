#pragma once
// The error kinds of the program. Every message is the Russian text meant for the user.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace kestrelink {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bad input from the user, the network or a file.
struct ValidationError : Error {
    using Error::Error;
};

// A missing key. Its text is the key in single quotes, as the API shows it ("'name'").
struct LookupError : Error {
    using Error::Error;
    static LookupError key(const std::string& name) { return LookupError("'" + name + "'"); }
};

struct PermissionError : Error {
    using Error::Error;
};

struct NotFoundError : Error {
    using Error::Error;
};

// A child program or a lookup that outlived its limit. Kept apart from RuntimeError on purpose:
// handlers that catch runtime failures let a time-out pass.
struct TimeoutError : Error {
    using Error::Error;
};

struct RuntimeError : Error {
    using Error::Error;
};

// A failed system call: the error number and the text.
struct OsError : Error {
    OsError(int code, const std::string& text) : Error(text), code(code) {}
    int code;
};

// The one way a failed system call becomes an OsError, and its one text: "[Errno N] text",
// followed by ": 'subject'" when a subject (a file, a program, a host) is named. A number
// alone is an errno value.
OsError os_error(const std::error_code& ec, std::string_view subject = {});
OsError os_error(int code, std::string_view subject = {});
// Its code and its first path.
OsError os_error(const std::filesystem::filesystem_error& e);

}  // namespace kestrelink
