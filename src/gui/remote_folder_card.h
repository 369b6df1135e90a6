#pragma once
// The card of a folder that another computer offers, on the tab «Найти в сети»: its name,
// rights, whether it needs a code and its network path; "Подключить" when this computer has no
// saved drive of it, else the drive's letter with "Открыть" and "Отключить". Built from one
// render and replaced at the next; it never asks Windows about the drive.
//
//   RemoteFolderCard card(list, app, server, folder);  // a ServerEntry and a RemoteFolderEntry
//
// The card object must live as long as its frame; its buttons hold copies and the window.
#include <optional>
#include <string>

#include "common/folder_entries.h"
#include "common/folder_mount.h"
#include "common/server_entry.h"
#include "gui/card.h"
#include "tk/owner.h"
#include "util/json.h"

namespace kestrelink::gui {

class App;

class RemoteFolderCard {
public:
    // `server` without its lists will do.
    RemoteFolderCard(const std::string& master, App& app, const ServerEntry& server, const RemoteFolderEntry& folder);
    RemoteFolderCard(const RemoteFolderCard&) = delete;
    RemoteFolderCard& operator=(const RemoteFolderCard&) = delete;

    const std::string& path() const { return card_.frame; }

private:
    // `found`: the saved drive of this folder, as the window settings hold it.
    RemoteFolderCard(const std::string& master, App& app, const ServerEntry& server, const RemoteFolderEntry& folder,
                     const std::optional<MountEntry>& found);

    CardParts card_;
    tk::Owner own_;
};

}  // namespace kestrelink::gui
