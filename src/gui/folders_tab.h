#pragma once
// The tab «Папки»: the folders this computer opens to the network (a card each, from the
// status) and the drives connected here to other computers' folders (a card each, from the
// window settings), under a banner for a service that does not answer and the button that
// opens a folder to the network. Window thread only.
//
//   FoldersTab tab(app.nb, app);  // banner hidden, lists empty
//   tab.update_from(st);          // banner, then render()
//   tab.render(true);             // after a drive changed: rebuilt whatever the signature
//
// A rebuild replaces every widget of the lists; a render whose signature (folders, drives,
// their states, this computer's addresses, whether the service answered) is unchanged creates
// and destroys nothing.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/mount_card.h"
#include "gui/scrollable.h"
#include "gui/shared_folder_card.h"
#include "tk/owner.h"
#include "util/json.h"

namespace kestrelink::gui {

class App;

class FoldersTab {
public:
    FoldersTab(const std::string& master, App& app);
    FoldersTab(const FoldersTab&) = delete;
    FoldersTab& operator=(const FoldersTab&) = delete;

    const std::string& path() const { return path_; }
    // The snapshot, or none when the service did not answer.
    void update_from(const std::optional<Json>& st);
    void add_click();
    void render(bool force = false);

    App& app;
    std::string banner, banner_lbl, banner_btn, top, add_btn;
    std::unique_ptr<Scrollable> scroll;
    std::optional<std::string> _sig;

private:
    void heading(const std::string& text, int above);
    void note(const std::string& text);

    std::string path_;
    tk::Owner own_;
    bool banner_starts_ = false;  // the banner's button starts the service (else turns sharing on)
    std::vector<std::unique_ptr<FolderCard>> folder_cards_;
    std::vector<std::unique_ptr<MountCard>> mount_cards_;
};

}  // namespace kestrelink::gui
