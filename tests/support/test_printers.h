#pragma once
// The printers the system's spooler lists to the code under test, in one form for both systems:
// on Linux the spool folder of the test's own (KESTRELINK_SPOOL names it while the object lives,
// printers.json lists the printers); on Windows printers of Wine's own spooler (WinePrinter), each
// on a port that keeps every job it gets in a folder of the test's own. The service then prints
// through the real spooler form of its build.
//
//   TestPrinters printers;
//   printers.list(Json::array({spool_printer("Касса"), spool_printer("Склад", "USB002")}));
//   ... print on "Касса" ...
//   EXPECT_EQ(printers.jobs("Касса"), std::vector<std::string>{"bytes"});
//
// Under Wine a printer's driver is Wine's PostScript driver under the item's "driver" name, and
// its port, state and job count are Wine's own: the items' "port" and the spool folder's extras
// ("status", "jobs", "attributes", "fail") take effect on Linux alone, so a test that relies on
// them skips on Windows. While the object lives on Windows,
// the other tests that print under the same Wine prefix wait their turn, so that the spooler
// lists this test's printers alone; the object is made and dropped on one thread.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace kestrelink::test {

class WinePrinter;

// One complete job as the printer got it.
struct PrintedJob {
    std::string printer;
    std::string document;        // the document's name: Linux alone (a Wine port gets the bytes alone)
    std::filesystem::path file;  // the bytes
};

class TestPrinters {
public:
    TestPrinters();
    ~TestPrinters();
    TestPrinters(const TestPrinters&) = delete;
    TestPrinters& operator=(const TestPrinters&) = delete;

    // Replaces the listed printers by `printers`, a JSON array of items as spool_printer makes
    // them; the spooler lists them in this order on Linux, in its own on Windows.
    void list(const Json& printers);

    // Every complete job, in the order they were printed.
    std::vector<PrintedJob> printed() const;
    // The bytes of every complete job printed on `printer`, in the order they were printed.
    std::vector<std::string> jobs(const std::string& printer) const;

    // The spool folder (Linux) or the folder of the ports' jobs (Windows).
    const std::filesystem::path& folder() const { return dir_.path(); }

private:
#ifdef _WIN32
    std::shared_ptr<void> turn_;  // first: given back after the printers are gone
#endif
    TempDir dir_;
    ScopedEnv env_;
#ifdef _WIN32
    // The printers listed, each with the folder its port keeps the jobs in.
    struct Listed {
        std::unique_ptr<WinePrinter> printer;
        std::filesystem::path jobs;
        std::string driver;
    };
    std::map<std::string, Listed> wine_;
    size_t ports_made_ = 0;
#endif
};

}  // namespace kestrelink::test
