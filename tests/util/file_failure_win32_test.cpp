// A file Windows will not open, as the reader meets it: Windows' number and Windows' text, in the
// system's language, in every error the program's own reads throw (the console and crash.log show
// that text), while callers still test the errno value.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <functional>
#include <string>
#include <system_error>

#include "support/system_said.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/win32/windows_error.h"

namespace kestrelink {
namespace {

bool russian_system() {
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN;
}

TEST(FileFailure, WindowsNumberAndTextThroughTheProgramsReads) {
    test::TempDir tmp;
    const std::string dir = tmp.str();
    test::write_file(tmp / "занят.txt", "x");
    std::filesystem::create_directory(tmp / "папка");
    // Held without any sharing, as another program may hold a file.
    const std::wstring locked_name = (tmp / "занят.txt").wstring();
    const HANDLE held =
        CreateFileW(locked_name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    struct Case {
        const char* what;
        std::string path;
        DWORD windows_code;  // what Windows documents for CreateFileW
        int code;            // what callers test
    };
    const Case cases[] = {
        {"a missing file", dir + "\\нет.txt", ERROR_FILE_NOT_FOUND, ENOENT},
        {"a missing folder on the way", dir + "\\нет\\choices.txt", ERROR_PATH_NOT_FOUND, ENOENT},
        // Opened without backup semantics a folder is refused as "access denied".
        {"a folder where a file is expected", dir + "\\папка", ERROR_ACCESS_DENIED, EISDIR},
        {"a file held open without sharing", dir + "\\занят.txt", ERROR_SHARING_VIOLATION, EACCES},
    };
    const std::function<void(const std::string&)> reads[] = {
        [](const std::string& p) { read_file(p); },
        [](const std::string& p) { open_file(p, OpenMode::read); },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = windows_message(c.windows_code);
        ASSERT_NE(text, "");
        EXPECT_NE(text, std::generic_category().message(c.code)) << "the C library's text";
        if (russian_system()) {
            EXPECT_TRUE(test::cyrillic(text)) << text;
        }
        while (text.ends_with('.'))
            text.pop_back();  // no full stop before the path's colon
        const std::string expected = "[WinError " + std::to_string(c.windows_code) + "] " + text + ": '" + c.path + "'";
        for (size_t i = 0; i < std::size(reads); ++i) {
            SCOPED_TRACE(i);
            try {
                reads[i](c.path);
                ADD_FAILURE() << "opened";
            } catch (const OsError& e) {
                EXPECT_EQ(std::string(e.what()), expected);
                EXPECT_EQ(e.code, c.code);
                EXPECT_EQ(e.windows_code, c.windows_code);
            }
        }
        errno = 0;
        EXPECT_EQ(open_utf8(c.path, OpenMode::read), nullptr);
        EXPECT_EQ(errno, c.code);
    }
    CloseHandle(held);
    EXPECT_EQ(read_file(dir + "\\занят.txt"), "x");
}

// A number Windows has no text for keeps its number, said in the program's language.
TEST(FileFailure, ANumberWithoutTextKeepsItsNumber) {
    const DWORD none = 0x2000FFFF;
    ASSERT_EQ(windows_message(none), "");
    EXPECT_EQ(windows_error_text(none), "Неизвестная ошибка Windows 536936447");
    EXPECT_EQ(std::string(windows_error(none, "C:\\kl.txt").what()),
              "[WinError 536936447] Неизвестная ошибка Windows 536936447: 'C:\\kl.txt'");
}

}  // namespace
}  // namespace kestrelink
