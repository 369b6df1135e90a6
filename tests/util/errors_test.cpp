// The names the error kinds give themselves, and the one text of a failed system call.
#include "util/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "util/http_client.h"

namespace kestrelink {
namespace {

// Each row throws for real and is caught as `std::exception`, so `kind_of` has to find the kind
// from the object's dynamic type. Exceptions outside the named kinds, such as a plain
// `std::runtime_error`, come out as "Error".
TEST(ErrorKinds, EachKindNamesItselfAndOthersAreError) {
    struct Case {
        std::function<void()> raise;
        std::string kind;
    };
    const Case cases[] = {
        {[] { throw ValidationError("x"); }, "ValidationError"},
        {[] { throw LookupError::key("name"); }, "LookupError"},
        {[] { throw PermissionError("x"); }, "PermissionError"},
        {[] { throw NotFoundError("x"); }, "NotFoundError"},
        {[] { throw TimeoutError("x"); }, "TimeoutError"},
        {[] { throw RuntimeError("x"); }, "RuntimeError"},
        {[] { throw OsError(5, "x"); }, "OsError"},
        {[] { throw TypeError("x"); }, "TypeError"},
        // A refinement of a kind is still that kind to the reader.
        {[] { throw HttpStatusError(404, "Not Found", "https://feed.example.test/m"); }, "RuntimeError"},
        {[] { throw Error("x"); }, "Error"},
        {[] { throw std::runtime_error("x"); }, "Error"},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            // Reached when the row's function returns without throwing, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << c.kind << " not thrown";
        } catch (const std::exception& e) {
            EXPECT_EQ(kind_of(e), c.kind);
        }
    }
}

TEST(OsErrorText, OneFormForEverySource) {
    // The operation name "rename" must not show up in the resulting text; the path and the error
    // code are what carry over.
    const std::filesystem::filesystem_error fs_failure("rename", "/data/config.json",
                                                       std::make_error_code(std::errc::permission_denied));
    struct Case {
        OsError error;
        int code;
        std::string text;
    };
    // The sources are a bare errno value, a `std::error_code` and a filesystem exception. With no
    // subject given, the text ends after the message, without a colon or quotes.
    const Case cases[] = {
        {os_error(ENOENT, "powershell"), ENOENT, "[Errno 2] No such file or directory: 'powershell'"},
        {os_error(EACCES), EACCES, "[Errno 13] Permission denied"},
        {os_error(std::make_error_code(std::errc::is_a_directory), "/tmp/x"), EISDIR,
         "[Errno 21] Is a directory: '/tmp/x'"},
        {os_error(fs_failure), EACCES, "[Errno 13] Permission denied: '/data/config.json'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.code, c.code);
        // Zero means that Windows gave no number, and the text then uses the "[Errno N]" form.
        EXPECT_EQ(c.error.windows_code, 0u);
        EXPECT_EQ(std::string(c.error.what()), c.text);
    }
}

// A failure Windows numbered keeps that number beside the errno value callers test, and its text
// names it as Windows does.
TEST(OsErrorText, WindowsNumberedFailuresKeepTheirNumber) {
    // The line end that closes the system message is trimmed, while its full stop stays.
    const OsError bind = windows_os_error(EADDRINUSE, 10048, "Адрес уже используется.\r\n");
    EXPECT_EQ(bind.code, EADDRINUSE);
    EXPECT_EQ(bind.windows_code, 10048u);
    EXPECT_EQ(std::string(bind.what()), "[WinError 10048] Адрес уже используется.");
    // A subject is appended after the untouched message, which is why a full stop and a colon meet
    // here.
    const OsError open = windows_os_error(EIO, 1801, "The printer name is invalid.", "Склад");
    EXPECT_EQ(open.windows_code, 1801u);
    EXPECT_EQ(std::string(open.what()), "[WinError 1801] The printer name is invalid.: 'Склад'");
}

}  // namespace
}  // namespace kestrelink
