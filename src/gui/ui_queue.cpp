#include "gui/ui_queue.h"

#include <utility>

namespace kestrelink::gui {

void UiQueue::post(std::function<void()> fn) {
    if (!fn) return;
    std::lock_guard hold(mu_);
    // A dropped callable is destroyed when `fn` goes, after the lock is released.
    if (!closed_) items_.push_back(std::move(fn));
}

std::function<void()> UiQueue::take() {
    std::lock_guard hold(mu_);
    if (items_.empty()) return {};
    std::function<void()> fn = std::move(items_.front());
    items_.pop_front();
    return fn;
}

void UiQueue::close() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard hold(mu_);
    closed_ = true;
    dropped.swap(items_);
}

}  // namespace kestrelink::gui
