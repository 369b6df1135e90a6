#include "gui/find_services.h"

#include "client/elevation.h"
#include "client/installed.h"
#include "client/job_files.h"
#include "commands/service_control.h"
#include "util/errors.h"
#include "util/text.h"

namespace kestrelink::gui {

namespace {

class ProgramFindServices : public FindServices {
public:
    ScanResult scan(const std::string& extra, const ScanProgress& progress) override {
        return kestrelink::scan(extra, progress).get<ScanResult>();
    }
    InstalledPrinters installed() override { return installed_printers(kestrelink::installed()); }
    std::vector<std::string> local_drivers() override { return kestrelink::local_drivers(); }
    void print_test(const std::string& title) override { kestrelink::print_test(title); }
    // The program itself, run elevated with `action` and a job file holding `spec`.
    AdminJobResult elevated(const std::string& action, const AdminJob& spec) override {
        return elevated_job(self_cmd(), action, spec);
    }
};

}  // namespace

AdminJobResult elevated_ok(FindServices& finder, const std::string& action, const AdminJob& spec) {
    AdminJobResult result = finder.elevated(action, spec);
    // The elevated run's words quote what the other computer sent (its package's reason, a
    // driver it named); they reach the window's box escaped, whatever the run did with them.
    if (!result.ok) throw RuntimeError(one_line(result.error));
    return result;
}

std::shared_ptr<FindServices> program_find_services() {
    return std::make_shared<ProgramFindServices>();
}

}  // namespace kestrelink::gui
