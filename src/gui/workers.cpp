/*
 * Hands each body to a daemon thread with an empty name, through one process-wide object that
 * holds no state.
 */
#include "gui/workers.h"

#include "platform/threads.h"
#include "util/lasting.h"

namespace kestrelink::gui {

namespace {

class DaemonWorkers : public Workers {
public:
    void start(std::function<void()> body) override { start_daemon("", std::move(body)); }
};

}  // namespace

Workers& daemon_workers() {
    static Lasting<DaemonWorkers> workers;
    return workers.get();
}

}  // namespace kestrelink::gui
