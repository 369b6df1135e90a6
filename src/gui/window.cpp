/*
 * Brings the window up in a fixed order, with the answer to send settled before the App exists and
 * its event loop runs.
 */
#include "gui/window.h"

#include "common/constants.h"
#include "gui/app.h"
#include "platform/console.h"
#include "platform/elevation.h"
#include "platform/log_file.h"
#include "tk/interp.h"

namespace kestrelink::gui {

int run(const std::optional<std::string>& start_tab) {
    platform::setup_logging(CLIENT_LOG(), false);
    try {
        platform::console().declare_dpi_aware();
    } catch (...) {
        // An older system without the call draws the window scaled instead.
    }
    // Declared before the App that uses it, so it is destroyed after the App.
    tk::Interp tk;
    if (!answers_send()) tk.refuse_send();
    App app(tk, start_tab);
    tk.main_loop();
    return 0;
}

bool answers_send() {
    const auto type = platform::elevation().token_elevation_type();
    return type == platform::TOKEN_ELEVATION_DEFAULT || type == platform::TOKEN_ELEVATION_LIMITED;
}

}  // namespace kestrelink::gui
