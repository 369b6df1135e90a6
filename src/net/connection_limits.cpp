#include "net/connection_limits.h"

#include <algorithm>

#include "common/constants.h"
#include "util/log.h"

namespace kestrelink {

namespace {

// Descriptors kept out of the bound: listeners, log and journal files, configuration saves,
// the pipes of child processes, spooler files.
constexpr size_t FIXED_SHARE = 64;
constexpr size_t MOST = 4096;
constexpr size_t LEAST = 16;
constexpr size_t PER_PEER = 64;
constexpr size_t LEAST_RESERVE = 4;
// Peers remembered as named in the log; a flood from many addresses cannot grow it further.
constexpr size_t MOST_NAMED = 4096;

}  // namespace

ConnectionLimits::Bounds ConnectionLimits::for_descriptors(size_t descriptors) {
    Bounds b;
    const size_t spare = descriptors > FIXED_SHARE ? descriptors - FIXED_SHARE : 0;
    b.total = std::clamp(spare / 2, LEAST, MOST);
    b.local_reserve = std::max(b.total / 16, LEAST_RESERVE);
    b.per_peer = std::min(PER_PEER, b.total - b.local_reserve);
    return b;
}

ConnectionLimits::ConnectionLimits(Bounds bounds) : bounds_(bounds) {}

ConnectionLimits::Slot ConnectionLimits::admit(const std::string& peer) {
    const bool local = is_local_ip(peer);
    size_t from_peer = 0, all = 0;
    bool name_it = false;
    {
        std::lock_guard hold(mu_);
        auto it = by_peer_.find(peer);
        from_peer = it == by_peer_.end() ? 0 : it->second;
        const size_t others_room = bounds_.total - std::min(bounds_.local_reserve, bounds_.total);
        if (held_ < bounds_.total && (local || (from_peer < bounds_.per_peer && held_by_others_ < others_room))) {
            ++held_;
            if (!local) ++held_by_others_;
            ++by_peer_[peer];
            Slot slot;
            slot.owner_ = this;
            slot.peer_ = peer;
            return slot;
        }
        all = held_;
        if (named_.size() < MOST_NAMED) name_it = named_.insert(peer).second;
    }
    // Logged outside the lock: the accept loops of the other ports go on meanwhile.
    if (name_it)
        log_warning("Слишком много соединений с {}: с него {}, всего {} — лишние закрываются сразу", peer, from_peer,
                    all);
    return {};
}

size_t ConnectionLimits::held() const {
    std::lock_guard hold(mu_);
    return held_;
}

size_t ConnectionLimits::held_by(const std::string& peer) const {
    std::lock_guard hold(mu_);
    auto it = by_peer_.find(peer);
    return it == by_peer_.end() ? 0 : it->second;
}

void ConnectionLimits::give_back(const std::string& peer) noexcept {
    std::lock_guard hold(mu_);
    --held_;
    if (!is_local_ip(peer)) --held_by_others_;
    auto it = by_peer_.find(peer);
    if (it != by_peer_.end() && --it->second == 0) by_peer_.erase(it);
}

ConnectionLimits::Slot::~Slot() {
    release();
}

ConnectionLimits::Slot::Slot(Slot&& o) noexcept : owner_(o.owner_), peer_(std::move(o.peer_)) {
    o.owner_ = nullptr;
}

ConnectionLimits::Slot& ConnectionLimits::Slot::operator=(Slot&& o) noexcept {
    if (this != &o) {
        release();
        owner_ = o.owner_;
        peer_ = std::move(o.peer_);
        o.owner_ = nullptr;
    }
    return *this;
}

void ConnectionLimits::Slot::release() noexcept {
    if (owner_) owner_->give_back(peer_);
    owner_ = nullptr;
}

}  // namespace kestrelink
