#pragma once
// What the «Найти в сети» tab, its printer cards and the install dialog take from the rest of
// the program: the network scan, the lists of what is installed here, the test page and the
// elevated install and removal. The window holds one, shared with the background work that
// uses it; tests put in one that answers from a script and counts the calls.
//
//   const ScanResult found = app.finder->scan("10.8.0.0/24", [q](const std::string& t) { ... });
//   const InstalledPrinters inst = app.finder->installed();  // port name -> its copy here
//
// Every call but print_test blocks and belongs on a background thread; any thread may call.
// scan throws what the scan throws (a socket that cannot be opened); installed and
// local_drivers never throw (a failed query gives the empty answer); print_test throws when the
// tool cannot start; elevated answers the job's result, a failure (ok false) included.
#include <memory>
#include <string>
#include <vector>

#include "common/admin_job.h"
#include "common/admin_job_result.h"
#include "common/installed_printer.h"
#include "net/scan.h"

namespace kestrelink::gui {

class FindServices {
public:
    virtual ~FindServices() = default;
    // With the scan's default wait for answers.
    virtual ScanResult scan(const std::string& extra, const ScanProgress& progress) = 0;
    virtual InstalledPrinters installed() = 0;
    virtual std::vector<std::string> local_drivers() = 0;
    // Starts the Windows test page of the printer `title` and returns at once.
    virtual void print_test(const std::string& title) = 0;
    // "--add-printer" or "--remove-printer" with `spec`, run elevated; waits for its end.
    virtual AdminJobResult elevated(const std::string& action, const AdminJob& spec) = 0;
};

// finder.elevated(action, spec) when it succeeded; RuntimeError with its error text, escaped on
// one line (util/text.h one_line), when not.
AdminJobResult elevated_ok(FindServices& finder, const std::string& action, const AdminJob& spec);

// The program's own: the scan, the PowerShell queries and the elevated job of this program.
std::shared_ptr<FindServices> program_find_services();

}  // namespace kestrelink::gui
