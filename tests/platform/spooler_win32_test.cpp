// The Windows spooler on Wine's own: printers of the test on ports whose command keeps each job in
// a file of the test's temporary folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "platform/spooler.h"
#include "support/temp_dir.h"
#include "support/win32/wine_printer.h"

namespace kestrelink::platform {
namespace {

using test::WinePrinter;

// The flags of EnumPrinters added up: PRINTER_ENUM_LOCAL (2) and PRINTER_ENUM_CONNECTIONS (4).
constexpr uint32_t LOCAL_AND_CONNECTIONS = 6;

// Repeatable bytes in which a lost, doubled or swapped block shows. 131 is odd, so i * 131 runs
// through all 256 byte values before repeating (0, 131, 6, ...). Adding i / 4093 moves the run on
// by one every 4093 bytes, so blocks 4096 bytes apart differ: byte 0 is 0, byte 4096 is 1.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
    return s;
}

// Both listings through one shape: the size query without a buffer, or the fill of one.
struct Listing {
    const char* what;
    // With fill false the call passes no list and only asks for the size. With fill true the list
    // is thrown away, as the tests need just the result, needed and last_error.
    std::function<bool(size_t buffer_size, bool fill, size_t* needed)> call;
};

// The calls hold sp by reference, so they must not outlive it.
std::vector<Listing> listings(Spooler& sp) {
    return {
        {"EnumPrinters",
         [&sp](size_t size, bool fill, size_t* needed) {
             std::vector<PrinterInfo> out;
             return sp.enum_printers(LOCAL_AND_CONNECTIONS, size, fill ? &out : nullptr, needed);
         }},
        {"EnumPorts",
         [&sp](size_t size, bool fill, size_t* needed) {
             std::vector<PortInfo> out;
             return sp.enum_ports(size, fill ? &out : nullptr, needed);
         }},
    };
}

class WineSpooler : public ::testing::Test {
protected:
    // Two calls, as the print service makes them.
    std::vector<PrinterInfo> printers() {
        // The size query is expected to fail, so its result is not checked; only needed matters,
        // and the second call is the one that must succeed.
        size_t needed = 0;
        sp.enum_printers(LOCAL_AND_CONNECTIONS, 0, nullptr, &needed);
        std::vector<PrinterInfo> out;
        EXPECT_TRUE(sp.enum_printers(LOCAL_AND_CONNECTIONS, needed, &out, &needed)) << sp.last_error();
        return out;
    }
    std::vector<PortInfo> ports() {
        size_t needed = 0;
        sp.enum_ports(0, nullptr, &needed);
        std::vector<PortInfo> out;
        EXPECT_TRUE(sp.enum_ports(needed, &out, &needed)) << sp.last_error();
        return out;
    }

    Spooler& sp = native_spooler();
    // Must stay above printer, whose port command is built from this folder. Members are destroyed
    // in reverse, so the printer goes before the folder its jobs are written to.
    test::TempDir dir;
    WinePrinter printer{"Касса №1 «Зал»", test::port_writing_to(test::unix_path_of(dir / "job.prn"))};
};

TEST_F(WineSpooler, PrinterListedWithItsPortAndDriver) {
    const auto list = printers();
    auto it =
        std::find_if(list.begin(), list.end(), [&](const PrinterInfo& p) { return p.printer_name == printer.name(); });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->port_name, printer.port());
    EXPECT_EQ(it->driver_name, test::WINE_TEST_DRIVER);

    const auto port_list = ports();
    auto port = std::find_if(port_list.begin(), port_list.end(),
                             [&](const PortInfo& p) { return p.port_name == printer.port(); });
    // The iterator and then the optional monitor name are asserted before they are read. The
    // name's text depends on the language, so it is only checked to be non-empty.
    ASSERT_NE(port, port_list.end());
    // The local monitor, by its name in the system's language.
    ASSERT_TRUE(port->monitor_name);
    EXPECT_FALSE(port->monitor_name->empty());
}

// Takes the size of each listing, makes it grow, then fills with the old size. That must fail and
// report a larger size, and a retry with the new size must succeed. sizes[i] belongs to calls[i].
TEST_F(WineSpooler, ABufferThatBecameTooSmallFailsWithTheSystemsError) {
    const auto calls = listings(sp);
    std::vector<size_t> sizes;
    for (const Listing& l : calls) {
        SCOPED_TRACE(l.what);
        size_t needed = 0;
        EXPECT_FALSE(l.call(0, false, &needed));
        EXPECT_EQ(sp.last_error(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_GT(needed, 0u);
        sizes.push_back(needed);
    }
    // Another printer on another port between size query and fill.
    test::TempDir other_dir;
    WinePrinter other("Касса №2 «Склад»", test::port_writing_to(test::unix_path_of(other_dir / "job.prn")));
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].what);
        size_t needed = 0;
        EXPECT_FALSE(calls[i].call(sizes[i], true, &needed));
        EXPECT_EQ(sp.last_error(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_GT(needed, sizes[i]);
        EXPECT_TRUE(calls[i].call(needed, true, &needed)) << sp.last_error();
    }
}

TEST_F(WineSpooler, RawJobInPiecesArrivesByteForByteAsOneFile) {
    std::string every_byte(256, '\0');
    for (int b = 0; b < 256; ++b)
        every_byte[b] = static_cast<char>(b);
    // The pieces cover non-ASCII text, every byte value including zero, a block of 3145745 bytes
    // that is no round size, a single zero byte and a closing escape, so cutting at a zero or
    // converting line ends would show.
    const std::vector<std::string> pieces = {"%!начало\r\n", every_byte, pattern(3 * 1024 * 1024 + 17),
                                             std::string(1, '\0'), "конец\x1b"};
    PrinterHandle h = 0;
    ASSERT_TRUE(sp.open_printer(printer.name(), &h)) << sp.last_error();
    EXPECT_NE(sp.start_doc(h, "Документ «проверка»", "RAW"), 0u) << sp.last_error();
    EXPECT_TRUE(sp.start_page(h)) << sp.last_error();
    std::string sent;
    for (const std::string& piece : pieces) {
        // A write may take fewer bytes than offered, so the loop goes on from where it stopped.
        // The check that written is above 0 keeps it from running for ever.
        for (size_t at = 0; at < piece.size();) {
            uint32_t written = 0;
            ASSERT_TRUE(sp.write(h, piece.data() + at, static_cast<uint32_t>(piece.size() - at), &written))
                << sp.last_error();
            ASSERT_GT(written, 0u);
            at += written;
        }
        sent += piece;
    }
    EXPECT_TRUE(sp.end_page(h)) << sp.last_error();
    EXPECT_TRUE(sp.end_doc(h)) << sp.last_error();  // returns once the port's command has ended
    EXPECT_TRUE(sp.close(h)) << sp.last_error();
    const std::string arrived = test::read_file(dir / "job.prn");
    ASSERT_EQ(arrived.size(), sent.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(arrived == sent);
}

TEST(WindowsSpooler, AnUnknownPrinterFailsToOpen) {
    Spooler& sp = native_spooler();
    // The second name holds bytes that UTF-8 never uses; it must give the same error as a
    // well-formed name nobody has.
    for (const char* name : {"Нет такого принтера", "\xff\xfe not UTF-8"}) {
        SCOPED_TRACE(name);
        PrinterHandle h = 0;
        EXPECT_FALSE(sp.open_printer(name, &h));
        EXPECT_EQ(sp.last_error(), ERROR_INVALID_PRINTER_NAME);
    }
}

// The command is missed only when the job ends: opening, starting and writing all succeed, so a
// caller that ignores the result of end_doc would take the job for printed.
TEST(WindowsSpooler, AMissingPortCommandFailsEndDoc) {
    WinePrinter printer("Без команды «нет»", "|/nonexistent/kestrelink-port-command");
    Spooler& sp = native_spooler();
    PrinterHandle h = 0;
    ASSERT_TRUE(sp.open_printer(printer.name(), &h)) << sp.last_error();
    EXPECT_NE(sp.start_doc(h, "d", "RAW"), 0u);
    EXPECT_TRUE(sp.start_page(h));
    uint32_t written = 0;
    EXPECT_TRUE(sp.write(h, "x", 1, &written));
    EXPECT_TRUE(sp.end_page(h));
    EXPECT_FALSE(sp.end_doc(h));
    EXPECT_EQ(sp.last_error(), ERROR_INVALID_HANDLE);  // Wine's number for a job no port took
    EXPECT_TRUE(sp.close(h));
}

TEST(WindowsSpooler, LastErrorIsTheCallingThreads) {
    Spooler& sp = native_spooler();
    PrinterHandle h = 0;
    ASSERT_FALSE(sp.open_printer("Нет такого принтера", &h));
    // -1 is neither expected value, so an assignment that never ran would show. The new thread
    // must start at 0 despite the failure on this one, and its own failure must leave this
    // thread's number as it was. join makes both values ready to read.
    int before = -1, after = -1;
    std::thread([&] {
        before = sp.last_error();
        uint32_t written = 0;
        sp.write(0, "x", 1, &written);
        after = sp.last_error();
    }).join();
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, ERROR_INVALID_HANDLE);
    EXPECT_EQ(sp.last_error(), ERROR_INVALID_PRINTER_NAME);
}

}  // namespace
}  // namespace kestrelink::platform
