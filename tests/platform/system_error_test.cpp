#include "platform/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#ifdef _WIN32
#include <windows.h>

#include "util/text.h"
#endif

namespace kestrelink::platform {
namespace {

#ifdef _WIN32
// Windows error numbers (the spooler's), in the system's language, without the line end the
// system puts after each message.
TEST(SystemError, WindowsTextOfTheNumber) {
    const std::string text = system_error_text(ERROR_FILE_NOT_FOUND);
    const bool russian = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN;
    EXPECT_NE(lower(text).find(russian ? "файл" : "file"), std::string::npos) << text;
    EXPECT_EQ(text, strip(text));
    EXPECT_NE(system_error_text(ERROR_ACCESS_DENIED), text);
    EXPECT_EQ(system_error_text(0x2000FFFF), "Неизвестная ошибка Windows 536936447");
}
#else
TEST(SystemError, Text) {
    EXPECT_EQ(system_error_text(ENOENT), "No such file or directory");
}
#endif

}  // namespace
}  // namespace kestrelink::platform
