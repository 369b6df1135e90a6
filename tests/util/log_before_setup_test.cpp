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

}  // namespace
}  // namespace kestrelink
