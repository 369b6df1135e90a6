#pragma once
// Background work of the window that runs only when the test says, on the test's thread, in any
// order the test picks.
//
//   test::ManualWorkers workers;       // AppWorld{.workers = &workers}
//   app.run_bg(work, ok);
//   workers.run(0);                    // the work; its completion is queued for the pump
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "gui/workers.h"

namespace kestrelink::test {

class ManualWorkers : public gui::Workers {
public:
    void start(std::function<void()> body) override {
        std::lock_guard hold(mu_);
        bodies_.push_back(std::move(body));
    }

    size_t started() const {
        std::lock_guard hold(mu_);
        return bodies_.size();
    }

    // Whether the body started `i`-th (from 0) has yet to run.
    bool waiting(size_t i) const {
        std::lock_guard hold(mu_);
        return i < bodies_.size() && bodies_[i];
    }

    // Runs the body started `i`-th (from 0), once.
    void run(size_t i) {
        std::function<void()> body;
        {
            std::lock_guard hold(mu_);
            if (i >= bodies_.size() || !bodies_[i]) throw std::logic_error("no such work, or it ran already");
            body = std::move(bodies_[i]);
            bodies_[i] = nullptr;
        }
        body();
    }

    // Runs every body not run yet in the order started, also those that they start.
    void run_all() {
        for (size_t i = 0; i < started(); ++i) {
            if (waiting(i)) run(i);
        }
    }

private:
    mutable std::mutex mu_;
    std::vector<std::function<void()>> bodies_;
};

}  // namespace kestrelink::test
