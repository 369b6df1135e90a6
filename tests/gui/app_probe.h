#pragma once
// Reaches into the main window where a test must see what no tab uses: the header's parts, the
// notebook, the status bar and the tabs the window made.
//
//   test::AppProbe(app).log_tab().load_log();
#include <string>

#include "gui/app.h"

namespace kestrelink::test {

class AppProbe {
public:
    explicit AppProbe(gui::App& a) : a_(a) {}

    const std::string& head_sub() const { return a_.head_sub; }
    const std::string& chips() const { return a_.chips; }
    const std::string& nb() const { return a_.nb; }
    const std::string& bar() const { return a_.bar; }
    gui::LocalTab& local_tab() const { return *a_.local_tab; }
    gui::FoldersTab& folders_tab() const { return *a_.folders_tab; }
    gui::FindTab& find_tab() const { return *a_.find_tab; }
    gui::LogTab& log_tab() const { return *a_.log_tab; }
    gui::SettingsTab& set_tab() const { return *a_.set_tab; }

private:
    gui::App& a_;
};

}  // namespace kestrelink::test
