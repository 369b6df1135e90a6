/*
 * Checks the printer listing, the status texts and raw printing against a fake spooler, without a
 * real printer. A test makes the fake first, sets its printers, ports or failures, and then calls
 * the print functions, which reach the fake without being handed it. The fake notes each call by
 * name in order, so a test can compare the whole conversation and not just the result. A refusal
 * with a system number is expected as SpoolerError, and a write that takes nothing as a
 * RuntimeError without a number.
 */
#include "print/spooler.h"

#include <gtest/gtest.h>

#include "fakes/fake_machine.h"
#include "fakes/fake_spooler.h"
#include "platform/system_error.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace kestrelink {
namespace {

using platform::PortInfo;
using platform::PrinterInfo;
using test::FakeSpooler;
using Calls = std::vector<std::string>;

// The default driver is one that does not make a printer virtual, so port and name alone decide
// unless a test passes another. Status, attributes and jobs keep the defaults of PrinterInfo.
PrinterInfo printer(std::string name, std::string port, std::string driver = "Generic / Text Only") {
    PrinterInfo p;
    p.printer_name = std::move(name);
    p.port_name = std::move(port);
    p.driver_name = std::move(driver);
    return p;
}

// Expected messages take the system's own wording, so the tests do not depend on its language.
std::string text(int code) {
    return platform::system_error_text(code);
}

// The i / 251 term shifts the pattern so that 64 KiB pieces differ: byte 0 is 0, while byte 65536
// is (458752 + 261) & 0xFF = 5. A piece sent twice or out of order therefore shows in the
// comparison.
std::string bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

TEST(EnumPrinters, NoPrintersIsAnEmptyListAfterTheSizeQueryAlone) {
    // The second round has a printer, but the size query answers zero; that too must end the
    // listing with no second call.
    for (bool zero_size : {false, true}) {
        FakeSpooler sp;
        if (zero_size) sp.printers = {printer("A", "USB001")};
        sp.zero_size = zero_size;
        EXPECT_TRUE(enum_printers().empty());
        EXPECT_EQ(sp.calls, Calls({"EnumPrinters"}));
    }
}

TEST(EnumPrinters, BuildsEntriesInSpoolerOrder) {
    FakeSpooler sp;
    sp.ports = {{"IP_10.0.0.5", "Standard TCP/IP Port"}, {"USB001", "Local Port"}, {"WSD-1", "WSD Port"}};
    PrinterInfo offline = printer("Офис", "USB001", "HP Universal PCL6");
    // 0x400 is what makes offline_attr true below; the other bit must change nothing in the entry.
    offline.attributes = 0x400 | 0x40;
    offline.status = 0x82;
    offline.jobs = 3;
    PrinterInfo blank;  // the spooler gives no texts at all
    // Fifteen printers go in and twelve are wanted: the three on ports that start with
    // "kestrelink_", in whatever letter case, are left out. The rest keep their order.
    sp.printers = {
        offline,
        printer("Client 1", "KESTRELINK_srv_9100"),
        printer("Client 2", "kestrelink_x"),
        printer("Client 3", "KestreLink_y"),
        printer("\\\\srv\\Бухгалтерия", "USB002"),
        printer("Mixed", "USB001, ip_10.0.0.5"),
        printer("Upper", "LPT1,  WSD-1 "),
        printer("Local list", "USB001,LPT1"),
        printer("Файл", "FILE:"),
        printer("Null", "nul"),
        printer("Ne", "Ne03:"),
        printer("Ne bad", "Ne3:"),
        printer("PDF", "USB001", "Microsoft Print To PDF"),
        printer("Port later", "USB001 FILE:"),
        blank,
    };
    struct Want {
        std::string name;
        bool virtual_, network;
    };
    std::vector<Want> want = {
        {"Офис", false, false},       {"\\\\srv\\Бухгалтерия", false, true},
        {"Mixed", false, true},       {"Upper", false, true},
        {"Local list", false, false}, {"Файл", true, false},
        {"Null", true, false},        {"Ne", true, false},
        {"Ne bad", false, false},     {"PDF", true, false},
        {"Port later", false, false}, {"", false, false},
    };
    auto list = enum_printers();
    // Stops the test on a wrong count, since the loop below indexes both lists together.
    ASSERT_EQ(list.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(list[i].name, want[i].name);
        EXPECT_EQ(list[i].virtual_, want[i].virtual_);
        EXPECT_EQ(list[i].network, want[i].network);
    }
    EXPECT_EQ(list[0], (SpoolerEntry{"Офис", "USB001", "HP Universal PCL6", 0x82, true, 3, false, false}));
    // A printer without any texts gives the same entry as a default one, and is not dropped.
    EXPECT_EQ(list.back(), SpoolerEntry{});
    // Two calls for the printers, two for the ports: no more.
    EXPECT_EQ(sp.calls, Calls({"EnumPrinters", "EnumPrinters", "EnumPorts", "EnumPorts"}));
}

TEST(EnumPrinters, FailuresOfTheListing) {
    {
        FakeSpooler sp;
        sp.printers = {printer("A", "USB001")};
        sp.fail["EnumPrinters"] = 1722;
        try {
            enum_printers();
            FAIL();
        } catch (const SpoolerError& e) {
            EXPECT_EQ(e.code, 1722);
            EXPECT_EQ(std::string(e.what()), "EnumPrinters: " + text(1722) + " (код 1722)");
        }
    }
    {
        // The list grew between the two calls: no second try.
        FakeSpooler sp;
        sp.printers = {printer("A", "USB001")};
        sp.grows = true;
        // The size from the first call no longer fits at the second, and that is reported as an
        // error, not as a shorter list.
        EXPECT_THROW(enum_printers(), SpoolerError);
        EXPECT_EQ(sp.calls, Calls({"EnumPrinters", "EnumPrinters"}));
    }
    {
        // Ports that cannot be listed only cost the network flag.
        FakeSpooler sp;
        sp.printers = {printer("A", "IP_1"), printer("\\\\srv\\B", "USB001")};
        sp.ports = {{"IP_1", "Standard TCP/IP Port"}};
        // "A" would be a network printer by its port and loses the flag; "\\\\srv\\B" keeps it,
        // because its name alone is enough.
        sp.fail["EnumPorts"] = 5;
        auto list = enum_printers();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_FALSE(list[0].network);
        EXPECT_TRUE(list[1].network);
    }
}

TEST(NetworkPorts, MonitorsThatLeadToTheNetwork) {
    FakeSpooler sp;
    PortInfo no_monitor;
    no_monitor.port_name = "NOMON";
    PortInfo no_name;
    no_name.monitor_name = "LPR Port";
    sp.ports = {{"IP_10.0.0.5", "Standard TCP/IP Port"},
                {"USB001", "Local Port"},
                {"WSD-ABC", "wsd port"},
                {"http://h/ipp", "Internet Port"},
                {"Ne00:", "Local Port"},
                {"AppX", "AppMon"},
                no_monitor,
                no_name};
    // Names come back in lower case, ready for comparison without letter case, and "wsd port"
    // shows that monitors are matched that way too. A port without a monitor is dropped; one
    // without a name but with a network monitor stays as an empty string.
    EXPECT_EQ(network_ports(), (std::set<std::string>{"ip_10.0.0.5", "wsd-abc", "http://h/ipp", "appx", ""}));

    sp.fail["EnumPorts"] = 5;
    // A failed listing and an empty one look alike to the caller: an empty set and no exception.
    EXPECT_TRUE(network_ports().empty());
    sp.fail.clear();
    sp.ports.clear();
    EXPECT_TRUE(network_ports().empty());
}

TEST(StatusText, Table) {
    // The status bits and the offline attribute are separate inputs. With 0x80 set, the attribute
    // adds nothing: 0x80 and true give only "не в сети", while 0 and true give "работает
    // автономно". Bits without a text are passed over, and if no text is left the printer is
    // "готов". Several texts are joined in a fixed order.
    struct Case {
        uint32_t status;
        bool offline;
        std::string text;
    } cases[] = {
        {0, false, "готов"},
        {0x82, false, "ошибка, не в сети"},
        {0x80, true, "не в сети"},
        {0, true, "работает автономно"},
        {0x4 | 0x100 | 0x800, false, "готов"},
        {0x1 | 0x200 | 0x100000 | 0x400000, true,
         "пауза, открыта дверца, требуется вмешательство, занят, работает автономно"},
        {0x10 | 0x8 | 0x20 | 0x40 | 0x400 | 0x20000 | 0x40000, false,
         "замятие бумаги, нет бумаги, подайте бумагу вручную, проблема с бумагой, печатает, мало тонера, нет тонера"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status_text(c.status, c.offline), c.text) << c.status;
        SpoolerEntry e;
        e.status = c.status;
        e.offline_attr = c.offline;
        EXPECT_EQ(status_text(e), c.text);
        // All three forms of the call must agree, since an entry may be at hand as numbers, as a
        // struct or as JSON.
        EXPECT_EQ(status_text(Json{{"status", c.status}, {"offline_attr", c.offline}}), c.text);
    }
    // A missing offline_attr counts as false.
    EXPECT_EQ(status_text(Json{{"status", 0}}), "готов");
}

// Every failure path of print_raw: the calls made, in order, and the error raised.
TEST(PrintRaw, FailurePaths) {
    // The lists show what must be undone after each step: a printer once opened is closed on every
    // path, and a document once started is ended even when its page or a write fails.
    // EndPagePrinter is called only after all bytes were written.
    struct Case {
        std::string name;
        std::function<void(FakeSpooler&)> setup;
        Calls calls;
        std::string error;  // exact text
        int code;           // -1: a runtime error without a number
    } cases[] = {
        {"open",
         [](FakeSpooler& s) { s.fail["OpenPrinter"] = 1801; },
         {"OpenPrinter"},
         "OpenPrinter «Кухня»: " + text(1801) + " (код 1801)",
         1801},
        {"start doc",
         [](FakeSpooler& s) { s.fail["StartDocPrinter"] = 5; },
         {"OpenPrinter", "StartDocPrinter", "ClosePrinter"},
         "StartDocPrinter: " + text(5) + " (код 5)",
         5},
        {"start page",
         [](FakeSpooler& s) { s.fail["StartPagePrinter"] = 28; },
         {"OpenPrinter", "StartDocPrinter", "StartPagePrinter", "EndDocPrinter", "ClosePrinter"},
         "StartPagePrinter: " + text(28) + " (код 28)",
         28},
        {"write",
         [](FakeSpooler& s) { s.fail["WritePrinter"] = 1804; },
         {"OpenPrinter", "StartDocPrinter", "StartPagePrinter", "WritePrinter", "EndDocPrinter", "ClosePrinter"},
         "WritePrinter: " + text(1804) + " (код 1804)",
         1804},
        {"zero write",
         [](FakeSpooler& s) { s.zero_write_at = 0; },
         {"OpenPrinter", "StartDocPrinter", "StartPagePrinter", "WritePrinter", "EndDocPrinter", "ClosePrinter"},
         "WritePrinter записал 0 байт",
         -1},
        {"zero write later",
         [](FakeSpooler& s) { s.zero_write_at = 1; },
         {"OpenPrinter", "StartDocPrinter", "StartPagePrinter", "WritePrinter", "WritePrinter", "EndDocPrinter",
          "ClosePrinter"},
         "WritePrinter записал 0 байт",
         -1},
        // The whole job was written, but the spooler did not take the document: not printed.
        {"end doc",
         [](FakeSpooler& s) { s.fail["EndDocPrinter"] = 21; },
         {"OpenPrinter", "StartDocPrinter", "StartPagePrinter", "WritePrinter", "WritePrinter", "EndPagePrinter",
          "EndDocPrinter", "ClosePrinter"},
         "EndDocPrinter: " + text(21) + " (код 21)",
         21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSpooler sp;
        // The number in the error must thus be taken before the clean-up calls run; read after
        // them it would be 6.
        sp.cleanup_error = 6;  // clean-up calls leave another number behind
        c.setup(sp);
        try {
            // 70000 bytes make two pieces, 65536 and 4464, so a failure can also fall on the
            // second write.
            print_raw("Кухня", JobData(bytes(70000)), "doc");
            ADD_FAILURE() << "no error";
        } catch (const SpoolerError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
            EXPECT_EQ(e.code, c.code);
        } catch (const RuntimeError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
            // Only the cases of a zero write may end here; one that expects a number has to raise
            // SpoolerError.
            EXPECT_EQ(c.code, -1);
        }
        EXPECT_EQ(sp.calls, c.calls);
        EXPECT_EQ(sp.opened, "Кухня");
    }
}

TEST(PrintRaw, PiecesOfAtMost64KiB) {
    FakeSpooler sp;
    std::string data = bytes(200000);
    EXPECT_EQ(print_raw("P", JobData(data), "doc"), 42u);
    // 200000 = 3 * 65536 + 3392.
    EXPECT_EQ(sp.offered, (std::vector<uint32_t>{65536, 65536, 65536, 3392}));
    EXPECT_EQ(sp.received, data);
    EXPECT_EQ(sp.datatype, "RAW");
    EXPECT_EQ(sp.calls, Calls({"OpenPrinter", "StartDocPrinter", "StartPagePrinter", "WritePrinter", "WritePrinter",
                               "WritePrinter", "WritePrinter", "EndPagePrinter", "EndDocPrinter", "ClosePrinter"}));
}

TEST(PrintRaw, ShortWritesResumeAtTheFirstUnwrittenByte) {
    FakeSpooler sp;
    sp.write_limit = 1000;
    std::string data = bytes(200000);
    print_raw("P", JobData(data), "doc");
    EXPECT_EQ(sp.received, data);
    // The fake takes 1000 bytes a call, so 200000 bytes need 200 calls. Each offer starts where
    // the last accepted byte ended and is the smaller of 65536 and what is left: after 135 calls
    // 65000 bytes remain, and from there the offers shrink down to the last 1000.
    EXPECT_EQ(sp.offered.size(), 200u);
    EXPECT_EQ(sp.offered[0], 65536u);
    EXPECT_EQ(sp.offered[1], 65536u);  // the rest of the job is still long
    EXPECT_EQ(sp.offered.back(), 1000u);
}

TEST(PrintRaw, EmptyJobIsStartedAndEnded) {
    FakeSpooler sp;
    sp.job_id = 7;
    EXPECT_EQ(print_raw("P", JobData(), "пусто"), 7u);
    // No write is offered at all, for a write of nothing could not be told from one that took
    // nothing.
    EXPECT_TRUE(sp.offered.empty());
    EXPECT_EQ(sp.calls, Calls({"OpenPrinter", "StartDocPrinter", "StartPagePrinter", "EndPagePrinter", "EndDocPrinter",
                               "ClosePrinter"}));
}

TEST(PrintRaw, DocumentNameCutTo200Characters) {
    FakeSpooler sp;
    std::string name;
    // One-byte and two-byte letters alternate, so 200 characters take 300 bytes, and a cut counted
    // in bytes would give another name.
    for (int i = 0; i < 250; ++i)
        name += (i % 2) ? "ж" : "d";
    print_raw("P", JobData("x"), name);
    EXPECT_EQ(sp.doc_name, cp_left(name, 200));
    EXPECT_EQ(cp_length(sp.doc_name), 200u);
}

TEST(PrintRaw, JobFromAFile) {
    test::TempDir dir;
    std::string data = bytes(150000);
    test::write_file(dir / "job.prn", data);
    JobData job = JobData::from_file((dir / "job.prn").string());
    std::filesystem::remove(dir / "job.prn");  // opened already
    FakeSpooler sp;
    // Each offer of up to 65536 bytes is accepted only up to 40000, so a job read from a file must
    // go on at byte 40000, not at the end of the piece it had read.
    sp.write_limit = 40000;
    print_raw("P", job, "doc");
    EXPECT_EQ(sp.received, data);
    EXPECT_EQ(job.size(), 150000u);
    // A missing file fails when the job is made, before a printer is opened.
    EXPECT_THROW(JobData::from_file((dir / "missing.prn").string()), OsError);
}

TEST(SpoolerEntry, JsonKeysInOrder) {
    SpoolerEntry e{"Офис", "USB001", "HP", 0x80, true, 2, true, false};
    // Compared as text, because parsed JSON would not show a change in the order of the keys. The
    // field virtual_ loses its underscore, and Cyrillic stays unescaped.
    EXPECT_EQ(json_dump(to_json(e)),
              R"({"name": "Офис", "port": "USB001", "driver": "HP", "status": 128, "offline_attr": true, )"
              R"("jobs": 2, "virtual": true, "network": false})");
}

}  // namespace
}  // namespace kestrelink
