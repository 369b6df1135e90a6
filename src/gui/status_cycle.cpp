// STAND-IN: the status cycle of the window. The first fetch, the 3-second tick and the reaction
// to a change of tab do nothing yet; the window calls them where the cycle will run.
#include "gui/app.h"

namespace kestrelink::gui {

void App::refresh_now() {}

void App::_tick() {}

void App::_tab_changed() {}

}  // namespace kestrelink::gui
