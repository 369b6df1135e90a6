/*
 * Builds one modal dialog in two forms, for a new folder or for one already shared, and sends the
 * result to the service. `open` fills the Tk variables, binds widgets to them, and registers
 * commands that share a `Dialog` object; it returns while the dialog is still on screen. The
 * primary button runs `go`, which reads the variables, destroys the window and only then starts
 * the background request. After a new folder is added, the name the service returns travels
 * through a short delay to `_announce`, which looks up the code in the latest status.
 */
#include "gui/folder_dialog.h"

#include <memory>
#include <vector>

#include "gui/app.h"
#include "gui/dialog_frame.h"
#include "gui/folder_common.h"
#include "gui/folder_names.h"
#include "gui/folder_texts.h"
#include "tk/owner.h"
#include "util/text.h"

namespace kestrelink::gui {

namespace {

// The pause, in milliseconds, between the service's answer and the box. The box takes the code
// from the window's last status, which needs time to list the new folder.
constexpr int ANNOUNCE_MS = 1200;

// What the dialog's commands share; it lives as long as the dialog's commands do.
struct Dialog {
    // The parameter `top` is empty after the move, hence `this->top` for the owner. The members
    // are initialised in the order they are declared, so `top` must stay before `own`, and `own`
    // before the variables made from it.
    Dialog(App& app, std::string top, std::optional<SharedFolderEntry> f)
        : app(app),
          top(std::move(top)),
          f(std::move(f)),
          own(app.tk(), this->top),
          path(own.var()),
          name(own.var()),
          rights(own.var()),
          use_code(own.var()) {}

    App& app;
    std::string top;
    std::optional<SharedFolderEntry> f;  // none: a new folder
    // The commands registered here hold a shared pointer to this very object, so the two keep each
    // other alive until the Toplevel is destroyed and its commands are dropped.
    tk::Owner own;
    // Tk variables carry text: `use_code` is "1" or "0", and `rights` holds the word that is sent
    // to the service.
    tk::Var path, name, rights, use_code;

    bool editing() const { return f.has_value(); }

    void browse() {
        const std::string chosen = app.dialogs().choose_folder(top, "Какую папку открыть в сеть");
        // The chooser is a window of its own, so the dialog is brought forward again afterwards,
        // even when nothing was chosen.
        bring_front(app.tk(), top);
        if (chosen.empty()) return;
        const std::string normal = chosen_folder_path(chosen);
        path.set(normal);
        // A name is proposed only while the field is blank, so one typed by the user survives a
        // change of folder. A name proposed for an earlier choice stays as well.
        if (strip(name.get()).empty()) name.set(proposed_share_name(normal));
    }

    void go() {
        // Destroying the window can end this object, so the App is held through a local reference
        // and all values are copied to locals before that call.
        App& a = app;
        const bool code = use_code.get() == "1";
        if (editing()) {
            // The name comes from the entry because the editing form has no name field and leaves
            // the `name` variable unset.
            const std::string name = f->name, chosen = rights.get();
            a.tk().call({"destroy", top});  // this object may be gone from here on
            a.run_bg([service = a.service, name, chosen, code] { service->change_folder(name, chosen, code); }, nullptr,
                     nullptr, "Сохранено");
            return;
        }
        const std::string folder = strip(path.get()), share = strip(name.get()), chosen = rights.get();
        // Checked before the window is destroyed, so the user can correct the path with the other
        // fields intact. An empty share name is not stopped here and goes to the service as it is.
        if (folder.empty()) {
            app.error_in(top, "Выберите папку");
            return;
        }
        a.tk().call({"destroy", top});
        a.status("Открываю папку в сеть…");
        // The result is the name returned by `add_folder`. The announcement uses it instead of
        // `share`, since the status is searched by exact name.
        a.run_bg<std::string>([service = a.service, folder, share, chosen,
                               code] { return service->add_folder(folder, share, chosen, code); },
                              [app = &a](std::string& used) {
                                  app->status("");
                                  // `used` is a reference handed to this callback, so the delayed
                                  // step takes a copy.
                                  app->later(ANNOUNCE_MS, [app, used] { _announce(*app, used); });
                              });
    }
};

}  // namespace

std::string FolderDialog::open(App& app, const std::optional<SharedFolderEntry>& f) {
    tk::Interp& tk = app.tk();
    const bool edit = f.has_value();
    const std::string top =
        open_dialog(tk, edit ? "Изменить сетевую папку" : "Открыть папку в сеть", {.withdrawn = true});
    auto d = std::make_shared<Dialog>(app, top, f);

    const std::string rights = edit ? f->rights : "";
    // Writing is preselected for a new folder and for an entry with empty rights. Other values are
    // kept as they are; one that matches neither radio button leaves both unselected.
    d->rights.set(rights.empty() ? "change" : rights);
    // A folder whose entry says nothing of a code counts as one that has it.
    d->use_code.set(!edit || !f->code || !f->code->empty() ? "1" : "0");

    // The first grid row of the part both forms share. Editing uses rows 0 and 1 for its labels,
    // so it starts at 2; the new form fills rows 0 to 4 and starts at 5. The buttons thus land in
    // row 7 or 10.
    int b = 2;
    if (edit) {
        // Name and path are plain labels here, because the request made by `go` can change only
        // the rights and the use of a code.
        dialog_label(tk, top, f->name, FONT_B, nullptr, {"-row", 0, "-column", 0, "-columnspan", 3, "-sticky", "w"});
        dialog_label(tk, top, f->path, FONT_S, MUTED, {"-row", 1, "-column", 0, "-columnspan", 3, "-sticky", "w"});
    } else {
        b = 5;
        dialog_label(tk, top, "Папка на этом компьютере", FONT, nullptr, {"-row", 0, "-column", 0, "-sticky", "w"});
        const std::string path_entry = tk.new_path(top);
        tk.call({"ttk::entry", path_entry, "-textvariable", d->path.name(), "-width", 52});
        tk.call({"grid", path_entry, "-row", 1, "-column", 0, "-columnspan", 2, "-sticky", "we"});
        const std::string browse = tk.new_path(top);
        tk.call({"ttk::button", browse, "-text", "Обзор…", "-command", d->own.command([d] { d->browse(); })});
        tk.call({"grid", browse, "-row", 1, "-column", 2, "-padx", tk::Arg::list({6, 0})});
        dialog_label(tk, top, "Имя в сети", FONT, nullptr,
                     {"-row", 2, "-column", 0, "-sticky", "w", "-pady", tk::Arg::list({10, 0})});
        const std::string name_entry = tk.new_path(top);
        tk.call({"ttk::entry", name_entry, "-textvariable", d->name.name(), "-width", 40});
        tk.call({"grid", name_entry, "-row", 3, "-column", 0, "-columnspan", 2, "-sticky", "w"});
        dialog_label(tk, top, "Под этим именем папку увидят на других компьютерах. Нельзя: \\ / : * ? \" < > | ,",
                     FONT_S, MUTED, {"-row", 4, "-column", 0, "-columnspan", 3, "-sticky", "w"});
    }
    dialog_label(tk, top, "Что можно с папкой по сети", FONT, nullptr,
                 {"-row", b, "-column", 0, "-sticky", "w", "-pady", tk::Arg::list({12, 2})});
    const std::string change = tk.new_path(top);
    // The `-value` words are not mere widget labels: `go` passes the selected one to the service
    // unchanged.
    tk.call({"ttk::radiobutton", change, "-text", "Читать и записывать (менять, удалять файлы)", "-value", "change",
             "-variable", d->rights.name()});
    tk.call({"grid", change, "-row", b + 1, "-column", 0, "-columnspan", 3, "-sticky", "w"});
    const std::string read = tk.new_path(top);
    tk.call({"ttk::radiobutton", read, "-text", "Только читать и копировать к себе", "-value", "read", "-variable",
             d->rights.name()});
    tk.call({"grid", read, "-row", b + 2, "-column", 0, "-columnspan", 3, "-sticky", "w"});
    const std::string check = tk.new_path(top);
    tk.call({"ttk::checkbutton", check, "-text", "Подключать только по коду доступа (рекомендуется)", "-variable",
             d->use_code.name()});
    tk.call({"grid", check, "-row", b + 3, "-column", 0, "-columnspan", 3, "-sticky", "w", "-pady",
             tk::Arg::list({12, 0})});
    dialog_label(
        tk, top,
        "Код — 8 цифр. Его вводят на другом компьютере один раз, при подключении.\nБез кода папку подключит любой "
        "компьютер, который видит этот (в сети или через VPN).",
        FONT_S, MUTED, {"-row", b + 4, "-column", 0, "-columnspan", 3, "-sticky", "w"});

    // The commands hold the dialog's state; they go with the dialog, and the state with them.
    const std::string go = d->own.command([d] { d->go(); });
    // One command serves the cancel button, Escape and the close box, so each of them just
    // destroys the window and sends nothing.
    const std::string close = d->own.command([d] { d->app.tk().call({"destroy", d->top}); });
    dialog_buttons(tk, top, {.row = b + 5, .columns = 3}, edit ? "Сохранить" : "Открыть в сеть", go, close);

    tk.call({"bind", top, "<Escape>", close});
    tk.call({"wm", "protocol", top, "WM_DELETE_WINDOW", close});
    show_dialog(top, app);
    // The grab comes after the dialog is shown, since Tk refuses a grab on a window that is not
    // viewable.
    grab_dialog(tk, d->own, top);
    return top;
}

// The status is read when the box is about to open, not when the request was sent; otherwise the
// new folder's code could not be in it.
void _announce(App& app, const std::string& name) {
    app.info(announce_text(name, app.last_status));
}

}  // namespace kestrelink::gui
