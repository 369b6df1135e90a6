/*
 * Shows one connected drive as a card and carries out its actions. mount_look, mount_lines and
 * unmount_question turn the entry and its state into text; the constructor lays that out and picks
 * the buttons by state. Reconnecting and disconnecting run through App::run_bg, and their
 * completion handlers tell the App what changed. A built card does not follow later changes of
 * state: a new state needs a new card.
 */
#include "gui/mount_card.h"

#include <exception>

#include "folders/mounts.h"
#include "gui/app.h"
#include "gui/card.h"
#include "gui/folder_common.h"
#include "gui/folder_names.h"
#include "gui/folder_pictures.h"
#include "gui/shown_text.h"

namespace kestrelink::gui {

namespace {

// A free function, so that the card's button can start it without holding the card. The work takes
// copies of the letter and the gui pointer; only the App must still exist when it ends.
void start_remount(App& app, const std::string& letter) {
    app.run_bg([gui = app.gui, letter] { return kestrelink::remount(*gui, letter); },
               [app = &app](const Json&) { app->drives_changed(); }, nullptr, "Диск " + letter + ": подключён");
}

}  // namespace

MountLook mount_look(const std::string& letter, const std::string& st) {
    if (st == "connected") return {"● диск " + letter + ": подключён", GREEN};
    if (st == "unavailable")
        return {"● диск " + letter + ": Windows помнит, но не подключил — компьютер с папкой выключен или недоступен",
                RED};
    if (st == "taken") return {"● буква " + letter + ": занята другим диском", RED};
    // Every other state ends here, "none" as well as a word this function does not know.
    return {"● диск " + letter + ": отключён", GREY};
}

MountLines mount_lines(const MountEntry& m) {
    return {shown_text(m.share, SHOWN_NAME) + "  на " + shown_text(m.host, SHOWN_NAME),
            shown_text(m.unc, SHOWN_PATH) + " · " + rights_label(m.rights) + " · подключена " + m.t};
}

std::string unmount_question(const MountEntry& m) {
    return "Отключить диск " + m.letter + ": (" + shown_text(m.unc, SHOWN_PATH) +
           ")?\n\nФайлы на том компьютере не пострадают. Чтобы подключить снова, понадобится код доступа.";
}

// own_ is set up with card_.frame, so card_ must stay declared before own_ in the class: members
// are initialised in that order.
MountCard::MountCard(const std::string& master, App& app, const MountEntry& m, const std::string& st)
    : app_(app),
      letter_(m.letter),
      card_(build_card(app.tk(), master, st == "connected" ? BORDER_GOOD : BORDER_OFF)),
      own_(app.tk(), card_.frame) {
    tk::Interp& tk = app.tk();
    // Only "connected" gets the green border, the connected picture and «Открыть». The other
    // states share one look and «Переподключить», and differ just in the state line.
    const bool ok = st == "connected";
    draw_drive(tk::Widget(tk, card_.canvas), letter_, ok);
    const MountLines lines = mount_lines(m);
    card_text(tk, card_, 0, lines.name, INK, FONT_B, {"-pady", tk::Arg::list({10, 0})});
    card_text(tk, card_, 1, lines.path, MUTED, FONT_S);
    const MountLook look = mount_look(letter_, st);
    const std::string line =
        card_text(tk, card_, 2, look.line, look.colour, FONT, {"-sticky", "nw", "-pady", tk::Arg::list({2, 10})});
    // The line for "unavailable" is a long sentence; without a wrap length the label would stay
    // one line and widen the card.
    tk.call({line, "configure", "-wraplength", 560, "-justify", "left"});

    // The buttons hold the window and copies: the card may be rebuilt while their work runs.
    App* a = &app;
    if (ok) {
        card_button(tk, card_, "Открыть", own_.command([a, letter = letter_] { open_drive(*a, letter); }),
                    {.accent = true});
    } else {
        card_button(tk, card_, "Переподключить", own_.command([a, letter = letter_] { start_remount(*a, letter); }));
    }
    card_button(tk, card_, "Отключить", own_.command([a, m] { unmount_dialog(*a, m); }));
}

void MountCard::remount() {
    start_remount(app_, letter_);
}

void unmount_dialog(App& app, const MountEntry& m) {
    const std::string& letter = m.letter;
    if (!app.ask(unmount_question(m))) return;
    // The state is read in the worker after the user's answer, not taken from the card: the letter
    // may have changed hands while the question was open.
    app.run_bg(
        [gui = app.gui, m] {
            // A letter that another connection holds by now is that drive's: leave it connected.
            const bool ours = _mount_state(m) != "taken";
            return kestrelink::unmount(*gui, m.letter, true, ours);
        },
        [app = &app](const Json&) {
            save_settings_or_say(*app);
            app->drives_changed();
            app->mounts_changed();
        },
        nullptr, "Диск " + letter + ": отключён");
}

void open_drive(App& app, const std::string& letter) {
    // The backslash matters: "E:\" is the root of the drive, while "E:" alone means the current
    // folder on it.
    open_or_say(app, letter + ":\\");
}

}  // namespace kestrelink::gui
