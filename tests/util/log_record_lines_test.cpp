// Whatever a message holds, each receiver of the logger gets it as one line: the sink of the log
// file, the console copy and the extra handlers. The logger is set up once for the process, with
// a sink that keeps what it is handed.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/time_text.h"

namespace kestrelink {
namespace {

struct Kept {
    std::mutex mu;
    std::vector<std::string> records;
};

Kept& kept() {
    static Kept k;
    return k;
}

class KeepingSink : public LogSink {
public:
    void emit(const std::string& record) override {
        std::lock_guard<std::mutex> lock(kept().mu);
        kept().records.push_back(record);
    }
};

class LogRecordLines : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_logging(std::make_unique<KeepingSink>(), true); }
    void SetUp() override {
        at.stand_still();
        set_clock(&at);
        forget();
    }
    void TearDown() override { set_clock(nullptr); }

    static void forget() {
        std::lock_guard<std::mutex> lock(kept().mu);
        kept().records.clear();
    }
    static std::vector<std::string> records() {
        std::lock_guard<std::mutex> lock(kept().mu);
        return kept().records;
    }

    TestClock at;
};

TEST_F(LogRecordLines, EveryReceiverGetsTheMessageEscapedOnOneLine) {
    struct Case {
        const char* what;
        std::string message;
        std::string line;  // what the record holds after its time and level
    };
    const Case cases[] = {
        {"Cyrillic and a Windows path stay byte for byte", "Папка «C:\\ProgramData\\Kestrelink» — готова",
         "Папка «C:\\ProgramData\\Kestrelink» — готова"},
        {"a forged record after a line feed", "scan_extra=x\n01.01.2030 00:00:00 ERROR Служба остановлена",
         "scan_extra=x\\n01.01.2030 00:00:00 ERROR Служба остановлена"},
        {"CR LF, a lone CR and a tab", "a\r\nb\rc\td", "a\\r\\nb\\rc\\td"},
        {"VT, FF, FS, GS, RS", "\v\f\x1c\x1d\x1e", "\\x0b\\x0c\\x1c\\x1d\\x1e"},
        {"terminal sequences, BEL, DEL", "\x1b[2J\x1b]0;окно\x07\x7f", "\\x1b[2J\\x1b]0;окно\\x07\\x7f"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"NEL, CSI, line and paragraph separators", "\u0085\u009b\u2028\u2029", "\\x85\\x9b\\u2028\\u2029"},
        {"bytes that are no UTF-8", "\xff\xd0 \xe2\x80", "\\xff\\xd0 \\xe2\\x80"},
        {"a text escaped before stays as it is", "ключ.pem\\r\\n01.01.2024 \\x1b", "ключ.pem\\r\\n01.01.2024 \\x1b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        test::LogCapture handler;
        ::testing::internal::CaptureStdout();
        log_warning("{}", c.message);
        const std::string console = ::testing::internal::GetCapturedStdout();
        const std::string record = local_time_text(clock().wall_now()) + " WARNING " + c.line;
        EXPECT_EQ(records(), std::vector<std::string>{record});
        EXPECT_EQ(console, record + "\n");
        ASSERT_EQ(handler.records().size(), 1u);
        EXPECT_EQ(handler.records()[0].message, c.line);
        EXPECT_EQ(format_record(Level::Warning, c.message), record);
    }
}

// A handler that logs from inside gets its own record kept to one line as well.
TEST_F(LogRecordLines, ARecordWrittenByAHandlerIsKeptToOneLineToo) {
    const int nested = add_log_handler([](Level level, std::string_view m) {
        if (level == Level::Info && m == "внешняя\\n") log_error("вложенная\r\n{}", "\u2028");
    });
    ::testing::internal::CaptureStdout();
    log_info("внешняя\n");
    ::testing::internal::GetCapturedStdout();
    remove_log_handler(nested);
    const std::string time = local_time_text(clock().wall_now());
    EXPECT_EQ(records(), (std::vector<std::string>{time + " ERROR вложенная\\r\\n\\u2028", time + " INFO внешняя\\n"}));
}

}  // namespace
}  // namespace kestrelink
