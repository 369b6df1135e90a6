#pragma once
// The tab «Настройки и обновления»: whether the service of this computer runs, with the matching
// service action; five switches that change the service's settings at once; this computer's
// addresses; the update state with a check and an install. Everything goes to the service
// through its local API; only while no service answers do checks and installs use the window's
// own updater, which runs the installer elevated itself. Window thread only.
//
//   SettingsTab tab(notebook, app);     // the built-in feed and release key, the window folder
//   tab.update_from(st);                // none: the service did not answer
//
// The switches follow each snapshot's settings and are written only when they differ; a click
// posts its one key. An install through the service closes the window 8 s after the yes; a
// local one when the installer has ended with 0 or still runs (259). Failures go to the
// window's error box.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/constants.h"
#include "common/service_status.h"
#include "gui/lifetime.h"
#include "gui/listeners.h"
#include "tk/owner.h"
#include "update/updater.h"
#include "util/json.h"

namespace kestrelink::gui {

class App;

class SettingsTab {
public:
    // `feed` and `public_key` are those of the window's own updater, which keeps its downloads
    // in `dir`/обновления.
    SettingsTab(const std::string& master, App& app, const std::string& feed = FEED,
                const std::string& public_key = PUBLIC_KEY, const std::string& dir = GUI_DIR());
    SettingsTab(const SettingsTab&) = delete;
    SettingsTab& operator=(const SettingsTab&) = delete;

    const std::string& path() const { return path_; }
    void update_from(const std::optional<ServiceStatus>& st);
    // The switch of configuration key `key` was clicked.
    void set(const std::string& key);
    void check();
    void install();

    App& app;
    std::string svc;      // the service line
    std::string svc_btn;  // its action
    // The switches by configuration key, in the order shown.
    std::vector<std::pair<std::string, tk::Var>> vars;
    std::string addrs;
    std::string upd;
    std::string inst_btn;
    std::shared_ptr<Updater> local_upd;

private:
    void run_installer(const std::string& installer);
    void close_window();

    std::string path_;
    tk::Owner own_;
    std::function<void()> svc_action_;
    Listeners<const std::optional<ServiceStatus>&>::Subscription status_sub_;
    Lifetime life_;
};

}  // namespace kestrelink::gui
