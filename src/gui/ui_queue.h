#pragma once
// The one road from background threads to the window thread: callables posted by any thread,
// taken and run by the window thread alone, first in first out. Worker threads hold the queue
// by a shared pointer, so it outlives the window: once the window closes it, what is queued and
// whatever is posted later is dropped and never runs.
#include <deque>
#include <functional>
#include <mutex>

namespace kestrelink::gui {

class UiQueue {
public:
    // Never waits; an empty callable is ignored.
    void post(std::function<void()> fn);
    // The oldest callable, or an empty one when none is queued.
    std::function<void()> take();
    // Drops what is queued and every later post.
    void close();

private:
    std::mutex mu_;
    std::deque<std::function<void()>> items_;
    bool closed_ = false;
};

}  // namespace kestrelink::gui
