#pragma once
// The tab «Найти в сети». STAND-IN: an empty frame until the tab's contents are built; its scan
// only counts the scans asked for.
#include "gui/tab_stand_in.h"

namespace kestrelink::gui {

class FindTab : public TabStandIn {
public:
    using TabStandIn::TabStandIn;

    // Starts a scan of the network in the background and returns at once.
    void scan() { ++scans_; }
    int scans() const { return scans_; }

private:
    int scans_ = 0;
};

}  // namespace kestrelink::gui
