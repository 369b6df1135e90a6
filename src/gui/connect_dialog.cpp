/*
 * Asks for an access code, a drive letter and persistence, then mounts the folder in the
 * background. open() builds the window withdrawn, ties its fields to the Tk variables of a shared
 * Dialog, and shows it before asking for the grab. Dialog::go() reads those variables, checks
 * them, destroys the window and hands copies to connect(). From there nothing depends on the
 * dialog: the worker gets its input by value, and the two callbacks report through the App.
 */
#include "gui/connect_dialog.h"

#include <exception>
#include <memory>
#include <vector>

#include "common/folder_mount.h"
#include "folders/drives.h"
#include "folders/folder_util.h"
#include "folders/mounts.h"
#include "gui/app.h"
#include "gui/dialog_frame.h"
#include "gui/folder_common.h"
#include "gui/folder_names.h"
#include "gui/remote_folder_view.h"
#include "platform/shell.h"
#include "tk/owner.h"
#include "util/text.h"

namespace kestrelink::gui {

namespace {

// Milliseconds between showing the dialog and giving the code entry the focus.
constexpr int FOCUS_MS = 100;
constexpr size_t CODE_DIGITS = 8;

// What the dialog's commands share; it lives as long as the dialog's commands do.
struct Dialog {
    // The initialisers run in member order: own needs this->top, because the parameter has been
    // moved from by then, and the variables need own. persist starts at "1", the value a
    // ttk::checkbutton takes as on, so the box opens ticked.
    Dialog(App& app, std::string top, ServerEntry server, RemoteFolderEntry folder)
        : app(app),
          top(std::move(top)),
          server(std::move(server)),
          folder(std::move(folder)),
          own(app.tk(), this->top),
          code(own.var()),
          letter(own.var()),
          persist(own.var("1")) {}

    App& app;
    std::string top;
    ServerEntry server;
    RemoteFolderEntry folder;
    tk::Owner own;
    tk::Var code, letter, persist;

    // Each failed check leaves the dialog open with its fields as they were, so the user can
    // correct the input and try again.
    void go() {
        const std::string typed = strip(code.get());
        const std::string chosen = letter.get();
        const bool persistent = persist.get() == "1";
        // The length test applies to what _code_digits returns, while connect() gets the typed
        // text with only strip() applied. A folder without a code skips the test, as open() builds
        // no entry for it.
        if (folder.need_code && _code_digits(typed).size() != CODE_DIGITS) {
            app.error_in(top, "Код доступа — 8 цифр");
            return;
        }
        // The combobox is read-only and starts at the first free letter, so this is empty when
        // open() found none.
        if (chosen.empty()) {
            app.error_in(top, "Свободных букв дисков нет");
            return;
        }
        // Copied to locals because destroying the window can release the last hold on this object,
        // and connect() still needs all three.
        App& a = app;
        const ServerEntry s = server;
        const RemoteFolderEntry f = folder;
        app.tk().call({"destroy", top});  // this object may be gone from here on
        ConnectDialog::connect(a, s, f, typed, chosen, persistent);
    }
};

}  // namespace

std::string ConnectDialog::open(App& app, const ServerEntry& server, const RemoteFolderEntry& folder) {
    tk::Interp& tk = app.tk();
    const ConnectTexts texts = connect_texts(server, folder);
    const std::string top = open_dialog(tk, texts.title, {.withdrawn = true});

    auto d = std::make_shared<Dialog>(app, top, server, folder);
    const bool need_code = folder.need_code;
    keep_on_screen(tk, top,
                   dialog_label(tk, top, texts.origin, FONT_B, nullptr,
                                {"-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "w"}));
    std::string code_entry;
    // The grid row of the drive letter; the check box and the buttons follow it. Without a code
    // they take rows 1, 2 and 3; with one, the code and its hint fill rows 1 and 2, so they move
    // to 3, 4 and 5.
    int row = 1;
    if (need_code) {
        dialog_label(tk, top, "Код доступа", FONT, nullptr,
                     {"-row", 1, "-column", 0, "-sticky", "w", "-pady", tk::Arg::list({12, 0})});
        code_entry = tk.new_path(top);
        tk.call({"ttk::entry", code_entry, "-textvariable", d->code.name(), "-width", 14, "-font",
                 tk::Font{"Consolas", 12}});
        tk.call(
            {"grid", code_entry, "-row", 1, "-column", 1, "-sticky", "w", "-pady", tk::Arg::list({12, 0}), "-padx", 8});
        keep_on_screen(tk, top,
                       dialog_label(tk, top, texts.code_hint, FONT_S, MUTED,
                                    {"-row", 2, "-column", 0, "-columnspan", 2, "-sticky", "w"}));
        row = 3;
    }
    // Read once, when the dialog opens: a letter taken or freed later does not change the list.
    const std::vector<std::string> letters = free_letters();
    d->letter.set(letters.empty() ? "" : letters.front());
    dialog_label(tk, top, "Буква диска", FONT, nullptr,
                 {"-row", row, "-column", 0, "-sticky", "w", "-pady", tk::Arg::list({12, 0})});
    std::vector<tk::Arg> values;
    for (const std::string& l : letters)
        values.emplace_back(l);
    const std::string combo = tk.new_path(top);
    tk.call({"ttk::combobox", combo, "-textvariable", d->letter.name(), "-values", tk::Arg::list(values), "-width", 5,
             "-state", "readonly"});
    tk.call({"grid", combo, "-row", row, "-column", 1, "-sticky", "w", "-pady", tk::Arg::list({12, 0}), "-padx", 8});
    const std::string check = tk.new_path(top);
    tk.call(
        {"ttk::checkbutton", check, "-text", "Подключать снова при входе в Windows", "-variable", d->persist.name()});
    tk.call({"grid", check, "-row", row + 1, "-column", 0, "-columnspan", 2, "-sticky", "w", "-pady",
             tk::Arg::list({10, 0})});

    // The commands hold the dialog's state; they go with the dialog, and the state with them.
    const std::string go = d->own.command([d] { d->go(); });
    const std::string close = d->own.command([d] { d->app.tk().call({"destroy", d->top}); });
    dialog_buttons(tk, top, {.row = row + 2, .columns = 2}, "Подключить", go, close);

    // A binding on a toplevel also receives the keys of the widgets inside it, so Return and
    // Escape work whichever field has the focus.
    tk.call({"bind", top, "<Return>", go});
    tk.call({"bind", top, "<Escape>", close});
    tk.call({"wm", "protocol", top, "WM_DELETE_WINDOW", close});
    show_dialog(top, app);
    grab_dialog(tk, d->own, top);
    if (need_code) {
        // The dialog may be closed before the timer fires, so the entry is looked up first; focus
        // on a destroyed path would raise an error. The lambda holds paths rather than the Dialog,
        // so it does not prolong its life.
        tk.after(FOCUS_MS, [&tk, top, code_entry] {
            if (tk.call({"winfo", "exists", code_entry}).integer() != 0) tk.call({"focus", code_entry});
        });
    }
    return top;
}

void ConnectDialog::connect(App& app, const ServerEntry& server, const RemoteFolderEntry& folder,
                            const std::string& code, const std::string& letter, bool persistent) {
    app.status(connecting_text(folder, letter));
    App* a = &app;
    // Takes three functions: the work, then what to do with its result or with its exception. The
    // server and folder go to the work as JSON made here, before it starts.
    app.run_bg<MountResult>(
        [gui = app.gui, server = to_json(server), folder = to_json(folder), code, letter, persistent] {
            return mount(*gui, server, folder, code, letter, persistent).get<MountResult>();
        },
        [a, folder](MountResult& result) {
            // Done on failure too, so the settings are saved whichever way the mount ended.
            save_settings_or_say(*a);
            a->status("");
            a->mounts_changed();
            a->drives_changed();
            // The message and the opened path use the letter in the result, not the one asked for.
            const std::string& used = result.letter;
            const std::string text = connected_text(folder, used);
            // A note is shown in a box together with the success text, and then neither the toast
            // nor the file manager appears.
            if (!result.note.empty()) {
                a->info(text + "\n\n" + result.note);
                return;
            }
            a->toast(text);
            try {
                platform::shell().open(used + ":\\");
            } catch (const std::exception&) {
                // The drive is connected and said so; a file manager that does not come up is no
                // failure of the connect.
            }
        },
        [a, folder](const std::exception& e) {
            save_settings_or_say(*a);
            a->status("");
            a->error(not_connected_text(folder, e.what()));
        });
}

}  // namespace kestrelink::gui
