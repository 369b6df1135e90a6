/*
 * Decides whether one more connection may be held and keeps the counts that decision rests on.
 * admit tests the counts and takes the place under one lock, then returns a Slot; when the Slot
 * ends, give_back lowers the same counts, using the caller and key the Slot carries. The mutex
 * covers the counts and the set of named callers alike.
 */
#include "net/connection_limits.h"

#include <algorithm>

#include "common/constants.h"
#include "util/ip.h"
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
// Callers remembered as named in the log; a flood from many addresses cannot grow it further.
constexpr size_t MOST_NAMED = 4096;

// Subtraction that stops at 0, since size_t would wrap to a huge number and lift the bound.
size_t minus(size_t a, size_t b) {
    return a > b ? a - b : 0;
}

}  // namespace

Caller Caller::of(const std::string& peer, std::string account, const std::string& own_end) {
    Caller c;
    c.peer = peer;
    c.account = std::move(account);
    const auto ip = parse_ip(peer);
    c.here = (ip && is_loopback(*ip)) || (!own_end.empty() && peer == own_end);
    return c;
}

bool Caller::local() const {
    return is_local_ip(peer);
}

std::string Caller::key() const {
    return local() && !account.empty() ? "@" + account : peer;
}

std::string Caller::name() const {
    return local() && !account.empty() ? fmt::format("{} (пользователь {})", peer, account) : peer;
}

// With 1024 descriptors, 960 are spare, so the total is 480, each reserve 30 and the share per
// peer 64. With 64 or fewer nothing is spare: the total rises to 16, each reserve is 4, and a peer
// gets 16 - 4 = 12.
ConnectionLimits::Bounds ConnectionLimits::for_descriptors(size_t descriptors) {
    Bounds b;
    const size_t spare = minus(descriptors, FIXED_SHARE);
    b.total = std::clamp(spare / 2, LEAST, MOST);
    b.local_reserve = std::max(b.total / 16, LEAST_RESERVE);
    b.others_reserve = b.local_reserve;
    b.per_peer = std::min(PER_PEER, b.total - b.local_reserve);
    return b;
}

void ConnectionLimits::Held::count(const Caller& caller, bool taken) {
    auto step = [taken](size_t& n) { n = taken ? n + 1 : minus(n, 1); };
    step(all);
    step(caller.local() ? local : others);
    // These places are counted a second time, having already gone into `others` above.
    if (caller.here && !caller.local()) step(here_elsewhere);
}

// With a total of 480 and reserves of 30, callers from this computer stop at 450 together, and so
// do the callers that are not local. This computer under another address stops at (480 - 60) / 2 =
// 210.
bool ConnectionLimits::allowed(const Bounds& b, const Caller& caller, const Held& held, size_t by_caller) {
    if (held.all >= b.total || (by_caller >= b.per_peer && !(caller.admin && caller.local()))) return false;
    if (caller.here && held.local + held.here_elsewhere >= minus(b.total, b.others_reserve)) return false;
    if (caller.local()) return true;
    if (held.others >= minus(b.total, b.local_reserve)) return false;
    return !caller.here || held.here_elsewhere < minus(b.total, b.local_reserve + b.others_reserve) / 2;
}

ConnectionLimits::ConnectionLimits(Bounds bounds) : bounds_(bounds) {}

ConnectionLimits::Slot ConnectionLimits::admit(const Caller& caller) {
    const std::string key = caller.key();
    size_t from_caller = 0, all = 0;
    bool name_it = false;
    {
        // Test and count share one hold of the lock, so two ports cannot both take the last place.
        std::lock_guard hold(mu_);
        auto it = by_key_.find(key);
        from_caller = it == by_key_.end() ? 0 : it->second;
        if (allowed(bounds_, caller, held_, from_caller)) {
            held_.count(caller, true);
            ++by_key_[key];
            Slot slot;
            slot.owner_ = this;
            slot.caller_ = caller;
            slot.key_ = key;
            return slot;
        }
        all = held_.all;
        // insert reports true only for a key not yet in the set, so a caller is named once.
        if (named_.size() < MOST_NAMED) name_it = named_.insert(key).second;
    }
    // Logged outside the lock: the accept loops of the other ports go on meanwhile.
    if (name_it)
        log_warning("Слишком много соединений с {}: с него {}, всего {} — лишние закрываются сразу", caller.name(),
                    from_caller, all);
    return {};
}

size_t ConnectionLimits::held() const {
    std::lock_guard hold(mu_);
    return held_.all;
}

size_t ConnectionLimits::held_by(const std::string& key) const {
    std::lock_guard hold(mu_);
    auto it = by_key_.find(key);
    return it == by_key_.end() ? 0 : it->second;
}

void ConnectionLimits::give_back(const Caller& caller, const std::string& key) noexcept {
    std::lock_guard hold(mu_);
    held_.count(caller, false);
    auto it = by_key_.find(key);
    // A key leaves the map with its last place, so the map holds only callers that are connected
    // now.
    if (it != by_key_.end() && --it->second == 0) by_key_.erase(it);
}

ConnectionLimits::Slot::~Slot() {
    release();
}

ConnectionLimits::Slot::Slot(Slot&& o) noexcept
    : owner_(o.owner_), caller_(std::move(o.caller_)), key_(std::move(o.key_)) {
    // The source must let go of the owner, or its destructor would give the same place back twice.
    o.owner_ = nullptr;
}

ConnectionLimits::Slot& ConnectionLimits::Slot::operator=(Slot&& o) noexcept {
    if (this != &o) {
        // The place held so far goes back first, before the owner and key needed for that are
        // overwritten.
        release();
        owner_ = o.owner_;
        caller_ = std::move(o.caller_);
        key_ = std::move(o.key_);
        o.owner_ = nullptr;
    }
    return *this;
}

void ConnectionLimits::Slot::release() noexcept {
    if (owner_) owner_->give_back(caller_, key_);
    owner_ = nullptr;
}

}  // namespace kestrelink
