#pragma once
// The tab «Мои принтеры»: the printers of this computer as a scrolling column of cards, the
// banner the window shows while the service does not answer, a hint and «Обновить список».
//
//   LocalTab tab(nb, app);                      // a frame in the notebook; the window adds it
//   tab.show_banner("Служба … не отвечает.", "Запустить", [&] { ... });
//   tab.update_from(status);                    // every status the window fetches, or none
//
// The tab fetches nothing: it shows what the window hands it. Routine statuses update the
// cards in place; the cards are built anew only when the printers or their order change, so a
// poll every 3 s makes no widgets. Window thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/service_status.h"
#include "gui/banner.h"
#include "gui/listeners.h"
#include "gui/local_card.h"
#include "gui/printer_dialog.h"
#include "gui/scrollable.h"
#include "tk/owner.h"
#include "util/json.h"

namespace kestrelink::gui {

class App;

class LocalTab {
    const std::string frame_;
    tk::Owner own_;

public:
    LocalTab(const std::string& master, App& app);
    LocalTab(const LocalTab&) = delete;
    LocalTab& operator=(const LocalTab&) = delete;

    const std::string& path() const { return frame_; }

    // An empty or absent text hides the banner (its label and button keep what they had);
    // otherwise the banner shows `text` at the top of the tab, with the button `button` running
    // `cmd`, or with no button when `button` is empty or absent.
    void show_banner(const std::optional<std::string>& text, const std::optional<std::string>& button = std::nullopt,
                     std::function<void()> cmd = nullptr);
    // The printers of `st` (none when the service did not answer) in card order, or the text
    // that says why there are none.
    void update_from(const std::optional<ServiceStatus>& st);
    // Keeps a settings dialog's object while its window is open (the dialog outlives the card
    // that opened it when the cards are rebuilt).
    void keep(std::unique_ptr<PrinterDialog> dialog);

    App& app;
    Banner banner;
    const std::string hint_row;
    const std::unique_ptr<Scrollable> scroll;
    // The cards by the printer's Windows name, in the order on screen.
    std::vector<std::pair<std::string, std::unique_ptr<LocalCard>>> cards;
    const std::string empty;

private:
    std::vector<std::unique_ptr<PrinterDialog>> dialogs_;
    Listeners<const std::optional<ServiceStatus>&>::Subscription status_sub_;
};

}  // namespace kestrelink::gui
