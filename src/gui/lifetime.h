#pragma once
// The life of an object that hands callbacks to the window's queue or timers: a callback guarded
// by it does nothing once the object is gone, so the object may capture itself (`this`) in work
// whose end it does not wait for.
//
//   class LogTab {
//       void load_log() {
//           app.run_bg<std::string>(life_, [service = app.service] { return service->log(500); },
//                                   [this](std::string& log) { show(log); });
//       }
//       Lifetime life_;  // the completion above is dropped once the tab is gone
//   };
//
// Made, destroyed and checked on the window thread. Neither copied nor moved: a copy would be
// another life.
#include <functional>
#include <memory>
#include <utility>

namespace kestrelink::gui {

class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    // `fn` while this object lives, nothing after; an empty `fn` stays empty.
    template <typename... A>
    std::function<void(A...)> guard(std::function<void(A...)> fn) const {
        if (!fn) return nullptr;
        return [alive = std::weak_ptr<const char>(token_), fn = std::move(fn)](A... args) {
            if (!alive.expired()) fn(std::forward<A>(args)...);
        };
    }

private:
    std::shared_ptr<const char> token_ = std::make_shared<const char>();
};

}  // namespace kestrelink::gui
