#pragma once
// The tab «Журнал»: the latest print jobs of the status snapshot above, the service log below.
// The log comes from the service on demand, or from kestrelink.log on this computer when the
// service does not answer; two buttons open the log folder and the window's own log with the
// desktop's opener. Window thread only.
//
//   LogTab tab(notebook, app);  // empty until the first update_from and load_log
//   tab.update_from(st);        // the job table, redrawn only when (count, first time) changed
//   tab.load_log();             // in the background; the newest line in view, rows from their start

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/constants.h"
#include "common/service_status.h"
#include "gui/lifetime.h"
#include "gui/listeners.h"
#include "tk/owner.h"
#include "util/json.h"

namespace kestrelink::gui {

class App;

// A whole number with its digits grouped by threes from the right, a blank between groups.
std::string group_digits(long long n);

// The cells of a job's row in column order: time, printer, protocol, sender, size (grouped),
// result; each escaped as a log record is (util/text one_line).
std::vector<std::string> job_cells(const JobRecord& job);

class LogTab {
public:
    // `client_log` is the window's own log that «Журнал окна» opens.
    LogTab(const std::string& master, App& app, std::string client_log = CLIENT_LOG());
    LogTab(const LogTab&) = delete;
    LogTab& operator=(const LogTab&) = delete;

    const std::string& path() const { return path_; }
    // The snapshot, or none when the service did not answer (no jobs then).
    void update_from(const std::optional<ServiceStatus>& st);
    void load_log();

    App& app;
    std::string tree;  // the job table
    std::string text;  // the service log
    // (number of jobs, time of the newest or "") as last drawn; none before the first drawing.
    std::optional<std::pair<size_t, std::string>> _jobs_sig;

private:
    void show(const std::string& log);
    void open(const std::string& path);

    std::string path_;
    std::string client_log_;
    tk::Owner own_;
    Listeners<const std::optional<ServiceStatus>&>::Subscription status_sub_;
    Lifetime life_;
};

}  // namespace kestrelink::gui
