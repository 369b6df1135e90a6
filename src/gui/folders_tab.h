#pragma once
// The tab «Папки»: the folders this computer opens to the network (a card each, from the
// status) and the drives connected here to other computers' folders (a card each, from the
// window settings), under a banner for a service that does not answer and the button that
// opens a folder to the network. Window thread only.
//
//   FoldersTab tab(notebook, app);  // banner hidden, lists empty
//   tab.update_from(st);            // banner, then render()
//   tab.render(true);               // after a drive changed: rebuilt whatever the signature
//
// A rebuild replaces every widget of the lists; a render whose signature (folders, drives,
// their states, this computer's addresses, whether the service answered) is unchanged creates
// and destroys nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/service_status.h"
#include "gui/banner.h"
#include "gui/folder_card.h"
#include "gui/listeners.h"
#include "gui/mount_card.h"
#include "gui/scrollable.h"
#include "tk/owner.h"
#include "util/json.h"

namespace kestrelink::gui {

class App;

class FoldersTab {
    std::string path_;
    tk::Owner own_;

public:
    FoldersTab(const std::string& master, App& app);
    FoldersTab(const FoldersTab&) = delete;
    FoldersTab& operator=(const FoldersTab&) = delete;

    const std::string& path() const { return path_; }
    // Shows the banner that says folders need the service, with the button `button` running
    // `cmd`; banner.hide() takes it away.
    void show_banner(const std::string& button, std::function<void()> cmd);
    // The snapshot, or none when the service did not answer (the window shows the banner).
    void update_from(const std::optional<ServiceStatus>& st);
    void add_click();
    void render(bool force = false);

    App& app;
    Banner banner;
    std::string top, add_btn;
    std::unique_ptr<Scrollable> scroll;
    std::optional<std::string> _sig;

private:
    void heading(const std::string& text, int above);
    void note(const std::string& text);

    std::vector<std::unique_ptr<FolderCard>> folder_cards_;
    std::vector<std::unique_ptr<MountCard>> mount_cards_;
    Listeners<const std::optional<ServiceStatus>&>::Subscription status_sub_;
    Listeners<>::Subscription drives_sub_;
};

}  // namespace kestrelink::gui
