#pragma once
// The card of a folder this computer opens to the network (a SharedFolderEntry of the status):
// picture, name, path, access line with the code, the addresses others reach it at (or why
// they cannot), the computers that connected it with a «отключить» each, and the buttons that
// open it, copy or renew its code, change it and close it. Every change goes to the service in
// the background and ends in a fresh status; the card itself never changes.
//
//   FolderCard card(list.inner, app, f);
//   tk.call({"pack", card.path(), "-fill", "x", "-pady", 5});
//
// The card object must live as long as its frame (the tab keeps its cards); its buttons hold
// copies and the window, never the card.
#include <string>

#include "common/folder_entries.h"
#include "gui/card.h"
#include "tk/owner.h"
#include "util/json.h"

namespace kestrelink::gui {

class App;

class FolderCard {
public:
    FolderCard(const std::string& master, App& app, const SharedFolderEntry& f);
    FolderCard(const FolderCard&) = delete;
    FolderCard& operator=(const FolderCard&) = delete;

    const std::string& path() const { return card_.frame; }

    App& app;
    const SharedFolderEntry f;

private:
    CardParts card_;
    tk::Owner own_;
};

// The same actions for an entry, without a card (what the buttons run). The entries are taken
// by value: a question box lets the window redraw, and the button that asked may go meanwhile.
void open_folder(App& app, const SharedFolderEntry& f);
void renew_code(App& app, SharedFolderEntry f);
void revoke_client(App& app, SharedFolderEntry f, FolderClientEntry c);
void remove_folder(App& app, SharedFolderEntry f);

}  // namespace kestrelink::gui
