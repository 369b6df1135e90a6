// The print code on Windows' own spooler (Wine's): jobs reach the printer's port whole, and a
// refusal reads as the system tells it, in the system's language.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/system_error.h"
#include "print/spooler.h"
#include "support/temp_dir.h"
#include "support/win32/wine_printer.h"
#include "util/text.h"

namespace kestrelink {
namespace {

TEST(PrintRawOnWindows, TheJobReachesThePrinterWhole) {
    test::TempDir dir;
    test::WinePrinter printer("Печать «Кухня»", test::port_writing_to(test::unix_path_of(dir / "job.prn")));
    std::string data(200000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    EXPECT_NE(print_raw(printer.name(), JobData(data), "Заказ №5"), 0u);
    const std::string arrived = test::read_file(dir / "job.prn");
    ASSERT_EQ(arrived.size(), data.size());
    EXPECT_TRUE(arrived == data);
}

TEST(PrintRawOnWindows, ARefusalCarriesTheSystemsMessageAndNumber) {
    try {
        print_raw("Нет такого принтера", JobData("x"), "d");
        ADD_FAILURE() << "no error";
    } catch (const SpoolerError& e) {
        EXPECT_EQ(e.code, ERROR_INVALID_PRINTER_NAME);
        const std::string text = e.what();
        const std::string head = "OpenPrinter «Нет такого принтера»: ", tail = " (код 1801)";
        ASSERT_TRUE(text.starts_with(head) && text.ends_with(tail)) << text;
        const std::string message = text.substr(head.size(), text.size() - head.size() - tail.size());
        EXPECT_EQ(message, strip(message)) << text;  // no line end of the system's left inside
        EXPECT_EQ(message, platform::system_error_text(ERROR_INVALID_PRINTER_NAME));
        if (PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN) {
            EXPECT_NE(lower(message).find("принтер"), std::string::npos) << text;
        }
    }
}

// A printer whose port leads nowhere takes the document but cannot end it: the job is refused,
// never reported as printed.
TEST(PrintRawOnWindows, AJobThePortCannotTakeIsRefused) {
    test::WinePrinter printer("Печать «Нигде»", "|/nonexistent/kestrelink-port-command");
    try {
        print_raw(printer.name(), JobData(std::string(70000, 'x')), "Заказ №6");
        ADD_FAILURE() << "reported as printed";
    } catch (const SpoolerError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("EndDocPrinter: ", 0), 0u) << e.what();
        EXPECT_EQ(e.code, ERROR_INVALID_HANDLE);  // Wine's number for a job no port took
    }
}

}  // namespace
}  // namespace kestrelink
