// Code pages, error texts, machine identity and the own executable.
#include <gtest/gtest.h>

#include "platform/code_pages.h"
#include "platform/linux/machine.h"
#include "platform/self.h"
#include "platform/system_error.h"
#include "support/temp_dir.h"
#include "util/errors.h"

namespace kestrelink::platform {
namespace {

TEST(CodePages, OemAndAnsi) {
    EXPECT_EQ(decode_oem("\x8f\xe0\xa8\xa2\xa5\xe2 \xf0"), "Привет Ё");
    EXPECT_EQ(decode_ansi("\xcf\xf0\xe8\xe2\xe5\xf2 \xa8 \xb9"), "Привет Ё №");
    EXPECT_EQ(decode_ansi("a\x98"
                          "b"),
              "a\xEF\xBF\xBD"
              "b");  // the one byte CP1251 leaves empty
    EXPECT_EQ(decode_oem(""), "");
}

TEST(SystemError, TextAndForm) {
    EXPECT_EQ(system_error_text(ENOENT), "No such file or directory");
    OsError e = os_error(ENOENT, "powershell");
    EXPECT_EQ(e.code, ENOENT);
    EXPECT_EQ(std::string(e.what()), "[Errno 2] No such file or directory: 'powershell'");
    EXPECT_EQ(std::string(os_error(EACCES).what()), "[Errno 13] Permission denied");
}

TEST(Machine, IdFileOrAnError) {
    test::TempDir dir;
    test::write_file(dir / "id", "0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(LinuxMachine((dir / "id").string()).machine_guid(), "0123456789abcdef0123456789abcdef");
    EXPECT_THROW(LinuxMachine((dir / "missing").string()).machine_guid(), OsError);
    test::write_file(dir / "empty", "\n");
    EXPECT_THROW(LinuxMachine((dir / "empty").string()).machine_guid(), OsError);
    EXPECT_FALSE(LinuxMachine().host_name().empty());
}

TEST(Self, ExecutablePath) {
    std::string path = self().executable_path();
    EXPECT_TRUE(path.ends_with("/platform_misc_test")) << path;
}

}  // namespace
}  // namespace kestrelink::platform
