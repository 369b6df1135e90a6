/*
 * Gives the code under test a set of printers and reads back what it printed, in one of two
 * builds. On Windows, list() reconciles a map of live printers with the wanted ones, and printed()
 * scans the job folder of each printer still in that map. Elsewhere, list() rewrites the spool
 * folder's printer list and printed() reads numbered records from the same folder. In both builds
 * jobs() filters what printed() returns.
 */
#include "support/test_printers.h"

#include <algorithm>
#include <utility>

#include "support/spool_writer.h"
#ifdef _WIN32
#include "support/win32/wine_printer.h"
#endif

namespace kestrelink::test {

namespace fs = std::filesystem;

#ifdef _WIN32

TestPrinters::TestPrinters() : turn_(take_printing_turn()) {}

// Defaulted here because the header only declares WinePrinter, and unique_ptr needs the whole type
// to delete it.
TestPrinters::~TestPrinters() = default;

void TestPrinters::list(const Json& printers) {
    // A printer stays while its name and driver do: its port and jobs with it.
    std::map<std::string, std::string> wanted;  // name → driver
    // A name given twice keeps the last driver.
    for (const auto& p : printers)
        wanted[p.at("name").get<std::string>()] = p.value("driver", std::string(WINE_TEST_DRIVER));
    // A changed driver erases the entry, and the loop below makes it again with a new folder, so
    // printed() no longer shows the earlier jobs.
    for (auto it = wine_.begin(); it != wine_.end();) {
        auto w = wanted.find(it->first);
        it = w != wanted.end() && w->second == it->second.driver ? std::next(it) : wine_.erase(it);
    }
    for (const auto& [name, driver] : wanted) {
        if (wine_.contains(name)) continue;
        const fs::path jobs = dir_ / std::to_string(++ports_made_);
        fs::create_directories(jobs);
        wine_[name] = {std::make_unique<WinePrinter>(name, port_keeping_jobs_in(unix_path_of(jobs)), driver), jobs,
                       driver};
    }
}

std::vector<PrintedJob> TestPrinters::printed() const {
    // Each port names its jobs by the time they began, so the names across folders give the order.
    std::vector<std::pair<std::string, PrintedJob>> found;
    for (const auto& [name, listed] : wine_)
        for (const auto& f : fs::directory_iterator(listed.jobs))
            if (f.path().extension() == ".prn")
                found.push_back({f.path().filename().string(), PrintedJob{name, "", f.path()}});
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PrintedJob> out;
    for (auto& [key, job] : found)
        out.push_back(std::move(job));
    return out;
}

#else

TestPrinters::TestPrinters() {
    env_.set("KESTRELINK_SPOOL", dir_.str());
    list(Json::array());
}

TestPrinters::~TestPrinters() = default;

void TestPrinters::list(const Json& printers) {
    write_spool_printers(dir_.path(), printers);
}

std::vector<PrintedJob> TestPrinters::printed() const {
    std::vector<PrintedJob> out;
    // Ids must run from 1 without gaps: with 1.json, 2.json and 4.json, the last is not reached.
    for (size_t id = 1;; ++id) {
        const fs::path meta = dir_ / "documents" / (std::to_string(id) + ".json");
        if (!fs::exists(meta)) break;
        const Json j = json_parse(read_file(meta));
        out.push_back(
            {j.value("printer", ""), j.value("document", ""), dir_ / "documents" / (std::to_string(id) + ".prn")});
    }
    return out;
}

#endif

std::vector<std::string> TestPrinters::jobs(const std::string& printer) const {
    std::vector<std::string> out;
    for (const auto& job : printed())
        if (job.printer == printer) out.push_back(read_file(job.file));
    return out;
}

}  // namespace kestrelink::test
