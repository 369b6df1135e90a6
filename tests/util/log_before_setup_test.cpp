// Nothing here sets the logger up: these are the records of a process before setup_logging.
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "util/log.h"

namespace kestrelink {
namespace {

TEST(LogBeforeSetup, WarningsAndErrorsReachStandardErrorBare) {
    test::LogCapture capture;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    log_info("сведения {}", 1);
    log_warning("предупреждение {}", 2);
    log_error("ошибка {}", "три");
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "предупреждение 2\nошибка три\n");
    EXPECT_EQ(out, "");
    auto records = capture.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].level, Level::Info);
    EXPECT_EQ(records[0].message, "сведения 1");
    EXPECT_EQ(records[2].level, Level::Error);
}

// The bare messages are records too: one line each, escaped as the log file's.
TEST(LogBeforeSetup, AMessageOnStandardErrorKeepsToItsOneLine) {
    test::LogCapture capture;
    ::testing::internal::CaptureStderr();
    log_warning("Папка «{}» убрана в сторону",
                "C:\\ProgramData\\Kestrelink\r\n01.01.2030 00:00:00 ERROR \x1b[2J\u2028\xff");
    log_error("ошибка");
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "Папка «C:\\ProgramData\\Kestrelink\\r\\n01.01.2030 00:00:00 ERROR \\x1b[2J\\u2028\\xff» убрана в сторону\n"
        "ошибка\n");
    ASSERT_EQ(capture.records().size(), 2u);
    EXPECT_EQ(
        capture.records()[0].message,
        "Папка «C:\\ProgramData\\Kestrelink\\r\\n01.01.2030 00:00:00 ERROR \\x1b[2J\\u2028\\xff» убрана в сторону");
}

}  // namespace
}  // namespace kestrelink
