// The print service over the spool folder that stands in for the Windows spooler here.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/system_error.h"
#include "print/spooler.h"
#include "support/scoped_env.h"
#include "support/spool_writer.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Points KESTRELINK_SPOOL at a fresh folder before each test body runs, so the print service reads
// its printers there and leaves its documents there. The folder is declared before the environment
// guard, hence it is made first and outlives the guard.
class SpoolFolder : public ::testing::Test {
protected:
    SpoolFolder() { env.set("KESTRELINK_SPOOL", dir.str()); }

    void printers(const Json& list) { test::write_spool_printers(dir.path(), list); }
    // Reads what the service noted about a job; the raw bytes lie beside it under the same number,
    // as prn() reads them.
    Json meta(uint32_t id) { return json_parse(test::read_file(dir / "documents" / (std::to_string(id) + ".json"))); }
    std::string prn(uint32_t id) { return test::read_file(dir / "documents" / (std::to_string(id) + ".prn")); }

    test::TempDir dir;
    test::ScopedEnv env;
};

TEST_F(SpoolFolder, ListPrintAndFindTheDocuments) {
    // Five printers go in and four come out: the one whose port starts with "Kestrelink_" is left
    // out, while the one without a name stays, with an empty name.
    printers(Json::parse(R"([
        {"name": "Кухня", "port": "USB001", "driver": "XP-80C", "status": 128, "attributes": 1024, "jobs": 2},
        {"name": "Microsoft Print to PDF", "port": "PORTPROMPT:", "driver": "Microsoft Print To PDF"},
        {"name": "Склад", "port": "IP_10.0.0.9", "driver": "Zebra ZD420"},
        {"name": "Чужой", "port": "Kestrelink_srv_9100", "driver": "Generic"},
        {"port": "LPT1"}
    ])"));
    // The monitor decides what counts as a network port: "Склад" is a network printer because its
    // port runs on "Standard TCP/IP Port".
    test::write_file(dir / "ports.json", R"([{"name": "IP_10.0.0.9", "monitor": "Standard TCP/IP Port"},
                                             {"name": "USB001", "monitor": "Local Port"}])");
    auto list = enum_printers();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], (SpoolerEntry{"Кухня", "USB001", "XP-80C", 128, true, 2, false, false}));
    EXPECT_TRUE(list[1].virtual_);
    EXPECT_TRUE(list[2].network);
    EXPECT_EQ(list[3], (SpoolerEntry{"", "LPT1", "", 0, false, 0, false, false}));

    std::string binary;
    // 31 is odd, so each run of 256 bytes holds every byte value once. At 300000 bytes the job is
    // also longer than four pieces of 64 KiB.
    for (int i = 0; i < 300000; ++i)
        binary += static_cast<char>(i * 31 % 256);
    test::write_file(dir.path() / "big.prn", binary);
    struct Doc {
        std::string printer, name;
        JobData data;
        // The s suffix on the literals keeps the zero byte and what follows it; a plain literal
        // would end the text there.
        std::string bytes;
    } docs[] = {
        {"Кухня", "Чек №1", JobData("\x1b@text\r\n\x00\xff"s), "\x1b@text\r\n\x00\xff"s},
        {"Склад", "этикетка", JobData(""), ""},
        {"Кухня", "big", JobData::from_file((dir.path() / "big.prn").string()), binary},
    };
    // Numbers start at 1 and run on across printers: the job for "Склад" gets 2 and the next one
    // for "Кухня" gets 3.
    uint32_t expected_id = 1;
    for (const auto& d : docs) {
        uint32_t id = print_raw(d.printer, d.data, d.name);
        EXPECT_EQ(id, expected_id++);
        EXPECT_EQ(prn(id), d.bytes);
        EXPECT_EQ(meta(id), (Json{{"id", id},
                                  {"printer", d.printer},
                                  {"document", d.name},
                                  {"datatype", "RAW"},
                                  {"size", d.bytes.size()}}));
    }
}

TEST_F(SpoolFolder, PrintersChangeWithTheFile) {
    EXPECT_TRUE(enum_printers().empty());  // no printers.json yet
    printers(Json::array({{{"name", "A"}, {"port", "USB001"}}}));
    EXPECT_EQ(enum_printers().size(), 1u);
    // The list is read anew at each call, so emptying the file shows at once.
    printers(Json::array());
    EXPECT_TRUE(enum_printers().empty());
}

TEST(SpoolFolderMissing, NoPrintersAndNoPrinting) {
    test::TempDir dir;
    test::ScopedEnv env;
    env.set("KESTRELINK_SPOOL", (dir / "nowhere").string());
    EXPECT_TRUE(enum_printers().empty());
    EXPECT_TRUE(network_ports().empty());
    EXPECT_THROW(print_raw("A", JobData("x"), "d"), SpoolerError);
    env.unset("KESTRELINK_SPOOL");
    EXPECT_TRUE(enum_printers().empty());
}

TEST_F(SpoolFolder, UnreadablePrinterListFailsTheListing) {
    test::write_file(dir / "printers.json", "[{\"name\": ");
    try {
        enum_printers();
        FAIL();
    } catch (const SpoolerError& e) {
        // EINVAL is 22 on Linux, so broken JSON reads like any other refusal of the spooler.
        EXPECT_EQ(std::string(e.what()), "EnumPrinters: " + platform::system_error_text(EINVAL) + " (код 22)");
    }
}

TEST_F(SpoolFolder, FailureMarks) {
    printers(Json::parse(R"([
        {"name": "open", "fail": {"open": 5}},
        {"name": "doc", "fail": {"start_doc": 1804}},
        {"name": "page", "fail": {"start_page": 28}},
        {"name": "write", "fail": {"write": 1722}}
    ])"));
    // Each printer's mark names the step that fails and the error number it fails with; "unknown"
    // is not in the list and fails at opening with ENOENT.
    struct Case {
        std::string printer;
        std::string error;
    } cases[] = {
        {"open", "OpenPrinter «open»: " + platform::system_error_text(5) + " (код 5)"},
        {"doc", "StartDocPrinter: " + platform::system_error_text(1804) + " (код 1804)"},
        {"page", "StartPagePrinter: " + platform::system_error_text(28) + " (код 28)"},
        {"write", "WritePrinter: " + platform::system_error_text(1722) + " (код 1722)"},
        {"unknown", "OpenPrinter «unknown»: " + platform::system_error_text(ENOENT) + " (код 2)"},
    };
    for (const auto& c : cases) {
        try {
            print_raw(c.printer, JobData("abc"), "d");
            ADD_FAILURE() << c.printer;
        } catch (const SpoolerError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    // The documents started before the failure were ended, so they are complete jobs.
    EXPECT_EQ(meta(1)["printer"], "page");
    // "open" and "doc" fail before a document exists and use up no number, so "page" gets 1 and
    // "write" gets 2.
    EXPECT_EQ(meta(2)["printer"], "write");
    // The write failed before any of "abc" went in.
    EXPECT_EQ(meta(2)["size"], 0);
}

TEST_F(SpoolFolder, JobIdsNeverRepeat) {
    printers(Json::array({{{"name", "A"}}}));
    std::vector<std::thread> threads;
    // One slot per thread, sized before the threads start, so they share no vector that grows and
    // need no lock.
    std::vector<std::vector<uint32_t>> ids(6);
    for (size_t t = 0; t < ids.size(); ++t) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i)
                ids[t].push_back(print_raw("A", JobData(std::to_string(t)), "d"));
        });
    }
    for (auto& t : threads)
        t.join();
    std::set<uint32_t> all;
    for (const auto& v : ids)
        all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), 30u);
    EXPECT_EQ(*all.begin(), 1u);
    // Thirty different numbers with 1 the lowest and 30 the highest leave no gap.
    EXPECT_EQ(*all.rbegin(), 30u);
    // Each id's files hold the document of the thread that was given that id.
    for (size_t t = 0; t < ids.size(); ++t) {
        for (uint32_t id : ids[t]) {
            EXPECT_EQ(prn(id), std::to_string(t)) << id;
            EXPECT_EQ(meta(id)["document"], "d") << id;
        }
    }
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(PrintSpoolerFolder, "the print service over the spool folder, which Linux alone has")
#endif
