#pragma once
// STAND-IN: the frame of a tab whose contents are not built yet. Each tab class derives from it
// until its own contents replace it; the window creates, adds and selects it as it will the
// real tab (a frame in the notebook, background BG, constructed with the notebook and the
// window, not placed by its constructor).
#include <functional>
#include <optional>
#include <string>

#include "util/json.h"

namespace kestrelink::gui {

class App;

class TabStandIn {
public:
    TabStandIn(const std::string& master, App& app);
    virtual ~TabStandIn() = default;
    TabStandIn(const TabStandIn&) = delete;
    TabStandIn& operator=(const TabStandIn&) = delete;

    const std::string& path() const { return path_; }
    // The status snapshot, or none when the service did not answer: nothing to show yet but
    // what a test watches with `on_update`.
    void update_from(const std::optional<Json>& st) {
        if (on_update) on_update(st);
    }
    std::function<void(const std::optional<Json>&)> on_update;

protected:
    App& app;

private:
    std::string path_;
};

}  // namespace kestrelink::gui
