#pragma once
// Whoever in the window asked to hear of a change, in the order they asked. Whoever asks
// keeps the Subscription it gets: when that goes (with the tab that held it), so does the ear,
// so the window never calls into a tab or card that is gone.
//
//   Listeners<const std::optional<ServiceStatus>&> status;
//   Listeners<const std::optional<ServiceStatus>&>::Subscription s = status.add([this](const auto& st) { ... });
//   status.notify(st);  // every listener still subscribed, in order
//
// One thread only (the window's). A listener that throws stops the rest; the error passes to
// the caller of notify.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace kestrelink::gui {

template <typename... Args>
class Listeners {
    using Table = std::map<std::uint64_t, std::function<void(Args...)>>;

public:
    class [[nodiscard]] Subscription {
    public:
        Subscription() = default;
        Subscription(std::weak_ptr<Table> table, std::uint64_t id) : table_(std::move(table)), id_(id) {}
        Subscription(Subscription&& other) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept {
            drop();
            table_ = std::move(other.table_);
            id_ = other.id_;
            return *this;
        }
        ~Subscription() { drop(); }

    private:
        void drop() {
            if (const auto table = table_.lock()) table->erase(id_);
            table_.reset();
        }
        std::weak_ptr<Table> table_;
        std::uint64_t id_ = 0;
    };

    Subscription add(std::function<void(Args...)> fn) {
        const std::uint64_t id = next_++;
        table_->emplace(id, std::move(fn));
        return Subscription(table_, id);
    }

    // A listener may subscribe or unsubscribe others while it runs: the call goes over a copy,
    // and one unsubscribed meanwhile is skipped.
    void notify(Args... args) const {
        const Table now = *table_;
        for (const auto& [id, fn] : now)
            if (table_->contains(id)) fn(args...);
    }

private:
    std::shared_ptr<Table> table_ = std::make_shared<Table>();
    std::uint64_t next_ = 0;
};

}  // namespace kestrelink::gui
