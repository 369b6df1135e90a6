#pragma once
// The card of one folder that another computer offers, under that computer on the tab «Найти в
// сети». STAND-IN: a card frame with the folder's name until the folder cards are built; the
// tab creates and packs it as it will the real card.
#include <string>

#include "util/json.h"

namespace kestrelink::gui {

class App;

class RemoteFolderCard {
public:
    // A frame inside `master`, not yet placed.
    RemoteFolderCard(const std::string& master, App& app, const Json& server, const Json& folder);

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace kestrelink::gui
