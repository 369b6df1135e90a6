#pragma once
// Where the window's background work runs: each body on a detached thread of its own, never
// joined, never limited in number. Tests install workers that run bodies when the test says.
#include <functional>

namespace kestrelink::gui {

class Workers {
public:
    virtual ~Workers() = default;
    // Starts `body`, which catches what it must itself; returns at once.
    virtual void start(std::function<void()> body) = 0;
};

// Detached daemon threads; what a body lets escape is logged. Lives until the process ends.
Workers& daemon_workers();

}  // namespace kestrelink::gui
