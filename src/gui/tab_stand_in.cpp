/*
 * Creates a tab's empty frame under a fresh path of the window's Tk interpreter.
 */
#include "gui/tab_stand_in.h"

#include "gui/app.h"
#include "gui/look.h"

namespace kestrelink::gui {

TabStandIn::TabStandIn(const std::string& master, App& app) : app(app), path_(app.tk().new_path(master)) {
    app.tk().call({"frame", path_, "-background", BG});
}

}  // namespace kestrelink::gui
