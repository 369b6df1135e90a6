#include "util/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace kestrelink {
namespace {

TEST(OsErrorText, OneFormForEverySource) {
    const std::filesystem::filesystem_error fs_failure("rename", "/data/config.json",
                                                       std::make_error_code(std::errc::permission_denied));
    struct Case {
        OsError error;
        int code;
        std::string text;
    };
    const Case cases[] = {
        {os_error(ENOENT, "powershell"), ENOENT, "[Errno 2] No such file or directory: 'powershell'"},
        {os_error(EACCES), EACCES, "[Errno 13] Permission denied"},
        {os_error(std::make_error_code(std::errc::is_a_directory), "/tmp/x"), EISDIR,
         "[Errno 21] Is a directory: '/tmp/x'"},
        {os_error(fs_failure), EACCES, "[Errno 13] Permission denied: '/data/config.json'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.code, c.code);
        EXPECT_EQ(std::string(c.error.what()), c.text);
    }
}

}  // namespace
}  // namespace kestrelink
