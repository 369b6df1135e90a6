#pragma once
// The tab «Найти в сети»: the scan button with the field of extra addresses, the scan's progress
// and summary, where it searched, and the result list — per computer a header, then a card per
// shared printer (remote_card.h) and per shared folder. Window thread only.
//
// The tab shows its own last scan and nothing of the service's status. A scan runs on a
// background thread and reaches the tab only through the window's queue, and not at all once
// the tab is gone; `result` and `inst` change together when it is done, and every render
// rebuilds the whole list from them. What the list needs from elsewhere (the scan, the
// installed printers) comes through App::finder.
//
// A render draws a bounded part of the result (find_view.h) and draws it a few cards at a time,
// each turn on the window timer after the last, so the window keeps answering while a long list
// fills in; a new render drops what an earlier one had still to draw.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/installed_printer.h"
#include "common/server_entry.h"
#include "gui/lifetime.h"
#include "gui/listeners.h"
#include "net/scan.h"
#include "tk/interp.h"
#include "tk/owner.h"

namespace kestrelink::gui {

class App;
class InstallDialog;
class RemoteCard;
class RemoteFolderCard;
class Scrollable;

class FindTab {
    std::string path_;
    tk::Owner own_;

public:
    // A frame inside `master` (the notebook), not yet placed; its field holds the window
    // settings' `scan_extra`.
    FindTab(const std::string& master, App& app);
    ~FindTab();
    FindTab(const FindTab&) = delete;
    FindTab& operator=(const FindTab&) = delete;

    const std::string& path() const { return path_; }

    // Saves the stripped field as `scan_extra`, then scans in the background; the button stays
    // disabled until the scan is done. A save that fails is shown in an error box and starts
    // nothing. While the window knows no local driver, it asks for them beside the scan.
    void scan();
    // Reads the installed printers again in the background, then renders.
    void refresh_installed();
    // Rebuilds the result list from `result` and `inst`; with no result it only empties it.
    // The first cards are drawn at once, the rest in later turns.
    void render();
    // The install dialog for a printer of `server`; the tab keeps it while it is open.
    void open_install(const ServerEntry& server, const RemotePrinterEntry& p);

    App& app;
    std::optional<ScanResult> result;  // the last scan that succeeded
    InstalledPrinters inst;            // port name -> installed copy
    std::string btn;                   // the scan button
    tk::Var extra;                     // the field of extra addresses
    std::string progress;              // progress, then the summary
    std::string plan;                  // where the scan searched
    std::unique_ptr<Scrollable> scroll;

private:
    // The ends of a scan, on the window thread: what it found with the installed printers, or
    // the error.
    struct Scanned {
        ScanResult result;
        InstalledPrinters installed;
    };
    void _done(Scanned scanned);
    void _fail(const std::string& text);
    struct Drawing;
    // Draws up to a turn's worth of the list that render `generation` started, then asks for
    // the next turn while something is left.
    void draw_turn(unsigned long long generation);

    unsigned long long generation_ = 0;  // of the latest render
    std::unique_ptr<Drawing> drawing_;   // what that render has still to draw
    std::vector<std::unique_ptr<RemoteCard>> cards_;
    std::vector<std::unique_ptr<RemoteFolderCard>> folder_cards_;
    std::unique_ptr<InstallDialog> dialog_;
    Listeners<>::Subscription installed_sub_;
    Listeners<>::Subscription mounts_sub_;
    Lifetime life_;  // what the background work and the turns bring back is for this tab only
};

}  // namespace kestrelink::gui
