/*
 * Builds the card of a remote folder once, with no state changed afterwards. The saved drive,
 * looked up before anything is drawn, drives the rest: the border, the path's colour and ending,
 * and either the pair of buttons for a connected folder or the single one that opens
 * ConnectDialog.
 */
#include "gui/remote_folder_card.h"

#include "gui/app.h"
#include "gui/connect_dialog.h"
#include "gui/folder_common.h"
#include "gui/folder_names.h"
#include "gui/folder_pictures.h"
#include "gui/mount_card.h"
#include "gui/remote_folder_view.h"

namespace kestrelink::gui {

// Delegates so that the drive is looked up once, early enough for the border in the other
// constructor's initialiser list.
RemoteFolderCard::RemoteFolderCard(const std::string& master, App& app, const ServerEntry& server,
                                   const RemoteFolderEntry& folder)
    : RemoteFolderCard(master, app, server, folder, find_mount(app, server, folder.name)) {}

RemoteFolderCard::RemoteFolderCard(const std::string& master, App& app, const ServerEntry& server,
                                   const RemoteFolderEntry& folder, const std::optional<MountEntry>& found)
    : card_(build_card(app.tk(), master, found ? BORDER_GOOD : BORDER_OFF)), own_(app.tk(), card_.frame) {
    tk::Interp& tk = app.tk();
    draw_folder(tk::Widget(tk, card_.canvas), true);
    card_text(tk, card_, 0, remote_folder_name(folder), INK, FONT_B, {"-pady", tk::Arg::list({10, 0})});
    card_text(tk, card_, 1, remote_folder_line(folder), MUTED, FONT_S);
    const std::optional<std::string> letter = found ? std::optional(found->letter) : std::nullopt;
    card_text(tk, card_, 2, remote_folder_path(server, folder, letter), found ? GREEN : INK, tk::Font{"Consolas", 10},
              {"-sticky", "nw", "-pady", tk::Arg::list({2, 10})});

    // The buttons outlive this constructor, so their commands copy the letter, mount, server and
    // folder; a captured reference to a parameter could dangle by the time of the click.
    App* a = &app;
    if (found) {
        card_button(tk, card_, "Открыть", own_.command([a, letter = found->letter] { open_drive(*a, letter); }));
        card_button(tk, card_, "Отключить", own_.command([a, m = *found] { unmount_dialog(*a, m); }));
    } else {
        card_button(tk, card_, "Подключить",
                    own_.command([a, server, folder] { ConnectDialog::open(*a, server, folder); }), {.accent = true});
    }
}

}  // namespace kestrelink::gui
