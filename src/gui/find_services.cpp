#include "gui/find_services.h"

#include "client/elevation.h"
#include "client/installed.h"
#include "client/job_files.h"
#include "commands/service_control.h"

namespace kestrelink::gui {

namespace {

class ProgramFindServices : public FindServices {
public:
    Json scan(const std::string& extra, const ScanProgress& progress) override {
        return kestrelink::scan(extra, progress);
    }
    Json installed() override { return kestrelink::installed(); }
    std::vector<std::string> local_drivers() override { return kestrelink::local_drivers(); }
    void print_test(const std::string& title) override { kestrelink::print_test(title); }
    // The program itself, run elevated with `action` and a job file holding `spec`.
    Json elevated(const std::string& action, const Json& spec) override {
        return elevated_job(self_cmd(), action, spec);
    }
};

}  // namespace

std::shared_ptr<FindServices> program_find_services() {
    return std::make_shared<ProgramFindServices>();
}

}  // namespace kestrelink::gui
