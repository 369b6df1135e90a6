/*
 * Builds the folders tab and redraws its two lists, the folders opened here and the drives
 * connected here, from the window's shared state. A status or drive notification ends in render,
 * which gathers both lists, turns them into a signature and stops there when nothing shown has
 * changed. Otherwise it throws the old cards away and builds new ones. The data comes from
 * app.last_status, app.adapters and the saved mounts, so the window has to store a new status
 * before it notifies the tab.
 */
#include "gui/folders_tab.h"

#include <algorithm>

#include "common/record_fields.h"
#include "gui/app.h"
#include "gui/folder_common.h"
#include "gui/folder_dialog.h"
#include "gui/folder_names.h"
#include "gui/folder_texts.h"

namespace kestrelink::gui {

namespace {

// The tab's frame, made before anything that lives with it.
std::string tab_frame(tk::Interp& tk, const std::string& master) {
    const std::string path = tk.new_path(master);
    tk.call({"frame", path, "-background", BG});
    return path;
}

}  // namespace

// The frame is made inside the initialiser list because own_ and the banner, initialised after
// path_, need a path that already exists. Both subscriptions are the last members of the class, so
// they are destroyed first and no notification reaches a tab whose cards are already going.
FoldersTab::FoldersTab(const std::string& master, App& app)
    : path_(tab_frame(app.tk(), master)),
      own_(app.tk(), path_),
      app(app),
      banner(app.tk(), path_ + ".banner", "Включить раздачу") {
    tk::Interp& tk = app.tk();
    top = tk.new_path(path_);
    tk.call({"frame", top, "-background", BG});
    tk.call({"pack", top, "-fill", "x", "-padx", 14, "-pady", tk::Arg::list({12, 4})});
    add_btn = tk.new_path(top);
    tk.call({"ttk::button", add_btn, "-text", "Открыть папку в сеть…", "-style", "Accent.TButton", "-command",
             own_.command([this] { add_click(); })});
    tk.call({"pack", add_btn, "-side", "left"});
    const std::string hint = tk.new_path(top);
    tk.call({"label", hint, "-text",
             "  Любую папку этого компьютера можно подключить на другом буквой диска — в сети и через VPN.",
             "-background", BG, "-foreground", MUTED, "-font", FONT});
    tk.call({"pack", hint, "-side", "left"});

    // Packed after the button row, so it takes the space left below that row and grows with the
    // window.
    scroll = std::make_unique<Scrollable>(tk, path_);
    tk.call({"pack", scroll->path(), "-fill", "both", "-expand", 1, "-padx", 14, "-pady", tk::Arg::list({4, 12})});
    status_sub_ = app.on_status([this](const std::optional<ServiceStatus>& st) {
        if (st) {
            banner.hide();
        } else {
            const ServiceButton fix = service_button(this->app);
            show_banner(fix.caption, fix.run);
        }
        update_from(st);
    });
    // Forced, because a drive change has to rebuild the cards even when the signature comes out
    // the same.
    drives_sub_ = app.on_drives([this] { render(true); });
}

void FoldersTab::show_banner(const std::string& button, std::function<void()> cmd) {
    banner.show(
        "Чтобы открывать папки этого компьютера в сеть, нужна служба Kestrelink.\nПодключать папки с других "
        "компьютеров можно и без неё.",
        button, std::move(cmd), top);
}

// The argument is ignored: render reads app.last_status itself. Calling this with a snapshot that
// is not yet stored there would draw the previous one.
void FoldersTab::update_from(const std::optional<ServiceStatus>&) {
    render();
}

// Goes through what is missing in order: no status leads to an offer to start or enable the
// service, a status without a folder list to an error, and only a status with one to the dialog.
void FoldersTab::add_click() {
    const std::optional<ServiceStatus>& st = app.last_status;
    if (!st) {
        if (app.service_installed) {
            if (app.ask("Служба Kestrelink на этом компьютере установлена, но не отвечает. Папки в сеть открывает "
                        "она.\n\nЗапустить службу? Windows спросит права администратора."))
                app.start_service();
        } else if (app.ask("Папки в сеть открывает служба Kestrelink, а на этом компьютере раздача выключена (при "
                           "установке не отмечено «Раздавать принтеры этого компьютера»).\n\nВключить раздачу? "
                           "Windows спросит права администратора.\nКакие принтеры при этом в сети — видно и меняется "
                           "на вкладке «Мои принтеры»."))
            app.enable_service();
        return;
    }
    // An absent list differs from an empty one: empty means that no folder is open yet, and the
    // dialog is still offered.
    if (!st->folders) {
        app.error("Служба Kestrelink на этом компьютере старой версии (" + (st->version.empty() ? "?" : st->version) +
                  "), она папки не умеет.\n\nПерезапустите компьютер или на вкладке «Настройки» выключите и снова "
                  "включите раздачу.");
        return;
    }
    FolderDialog::open(app);
}

// `above` separates the sections: 4 pixels over the first heading, 18 over the second, with 2
// below either.
void FoldersTab::heading(const std::string& text, int above) {
    tk::Interp& tk = app.tk();
    const std::string l = tk.new_path(scroll->inner);
    tk.call({"label", l, "-text", text, "-background", BG, "-foreground", INK, "-font", FONT_B});
    tk.call({"pack", l, "-anchor", "w", "-pady", tk::Arg::list({above, 2})});
}

void FoldersTab::note(const std::string& text) {
    tk::Interp& tk = app.tk();
    const std::string l = tk.new_path(scroll->inner);
    tk.call({"label", l, "-text", text, "-background", BG, "-foreground", MUTED, "-font", FONT});
    tk.call({"pack", l, "-anchor", "w", "-pady", 6});
}

void FoldersTab::render(bool force) {
    // A copy, so that `folders`, a reference into it, stays valid through the whole rebuild even
    // if app.last_status is replaced meanwhile.
    const std::optional<ServiceStatus> st = app.last_status;
    const std::vector<SharedFolderEntry> none;
    const std::vector<SharedFolderEntry>& folders = st && st->folders ? *st->folders : none;
    const Json own = list_json(folders);  // for the signature
    // By letter; entries of one letter (a hand-edited file) in the order added.
    std::vector<MountEntry> mounts = saved_mounts(*app.gui);
    std::stable_sort(mounts.begin(), mounts.end(),
                     [](const MountEntry& a, const MountEntry& b) { return a.letter < b.letter; });
    // Computed after the sort, so states[i] belongs to mounts[i]; the card loop at the end relies
    // on the shared index.
    Json states = Json::array();
    for (const MountEntry& m : mounts)
        states.push_back(_mount_state(m));
    Json ips = Json::array();
    for (const AdapterEntry& a : app.adapters)
        for (const AdapterAddress& address : a.addresses)
            ips.push_back(address.ip);
    // The last argument tells a silent service from one with no folders. Both give an empty `own`,
    // but the note under the first heading differs, so the change from one to the other must alter
    // the signature.
    std::string sig = folders_signature(own, list_json(mounts), states, ips, !st.has_value());
    // _sig is empty before the first render and then equals no string, so the first call builds
    // the lists even without `force`.
    if (!force && _sig == sig) return;
    _sig = std::move(sig);

    tk::Interp& tk = app.tk();
    // The card objects go before Tk is asked for the children, so the loop sees just the widgets
    // that still exist, among them the headings and notes, which no object here owns.
    folder_cards_.clear();
    mount_cards_.clear();
    for (const std::string& child : tk.call({"winfo", "children", scroll->inner}).items())
        tk.call({"destroy", child});

    heading("Папки этого компьютера в сети", 4);
    if (own.empty()) {
        note(st ? "Пока ни одной. «Открыть папку в сеть…» — выбрать папку, права и код доступа."
                : "Служба Kestrelink не отвечает.");
    }
    for (const SharedFolderEntry& f : folders) {
        folder_cards_.push_back(std::make_unique<FolderCard>(scroll->inner, app, f));
        tk.call({"pack", folder_cards_.back()->path(), "-fill", "x", "-pady", 5});
    }
    heading("Папки с других компьютеров, подключённые здесь", 18);
    if (mounts.empty()) note("Нет. Найти папки — вкладка «Найти в сети», кнопка «Подключить».");
    for (size_t i = 0; i < mounts.size(); ++i) {
        mount_cards_.push_back(
            std::make_unique<MountCard>(scroll->inner, app, mounts[i], states[i].get<std::string>()));
        tk.call({"pack", mount_cards_.back()->path(), "-fill", "x", "-pady", 5});
    }
}

}  // namespace kestrelink::gui
