#pragma once
// The one bound on the connections the service holds: every connection costs a descriptor and a
// thread (or a place in a worker's queue), so without a bound one peer with enough silent
// connections would use up the descriptors and the service would refuse everyone, the window
// on this computer included. The RAW, LPD and panel accept loops all consult the one object the
// service owns, so the bound holds for the ports together.
//
// Who holds a place is counted by who opened the connection (`Caller::key`): another computer by
// its address; this computer's own loopback (LOCAL_IPS) by the local account behind it where the
// system tells it (platform/local_users.h), so every local user is bounded like any peer and
// none takes the places of the window or of other computers. A connection is admitted while the
// service holds fewer than `total`, its caller holds fewer than `per_peer` (an administrator of
// this computer has no bound of its own), and
//   - for a caller other than LOCAL_IPS, such callers together hold fewer than
//     `total - local_reserve`: the rest is kept for this computer's window and programs;
//   - for a caller from this computer, its callers together hold fewer than
//     `total - others_reserve`: the rest is kept for other computers;
//   - for a caller that is this computer under another address (another loopback address, or
//     this computer's own address on the network, which a local program may bind as it likes),
//     such callers together hold fewer than half of what neither reserve keeps, so that changing
//     addresses takes neither the window's room nor that of other computers.
// A refused connection is closed at once by the accept loop. The first refusal of each caller is
// logged once per run as a warning; the callers already named are remembered up to a bound, and
// beyond it refusals go unlogged rather than let the memory grow.
//
// Use:
//     ConnectionLimits limits(ConnectionLimits::for_descriptors(platform::descriptor_limit()));
//     ConnectionLimits::Slot slot = limits.admit(Caller::of("10.0.0.7"));
//     if (!slot) { /* close the connection */ }
//     // the place is given back when `slot` (moved along with the connection) is destroyed
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kestrelink {

// Who opened a connection, as the bounds of the service count it.
struct Caller {
    std::string peer;  // the address as _peer gives it
    // The local account behind a connection from LOCAL_IPS (a uid, a SID); empty when it was
    // not asked or could not be told.
    std::string account;
    // This computer opened it: a loopback address, or this computer's own end of the connection.
    bool here = false;
    // The account is this computer's system account or an administrator's, who may stop the
    // service anyway: its programs (a burst of jobs at once) are bounded only with this computer
    // as a whole.
    bool admin = false;

    // `peer` counted as here when it is a loopback address or `own_end` (this computer's end of
    // the connection, as the socket reports it; "" when unknown).
    static Caller of(const std::string& peer, std::string account = {}, const std::string& own_end = {});
    // One of LOCAL_IPS: this computer's window and programs.
    bool local() const;
    // What the bounds count: the account on LOCAL_IPS when known ("@" and the account), else
    // the address.
    std::string key() const;
    // For the log: the address, and the account when known.
    std::string name() const;
};

class ConnectionLimits {
public:
    struct Bounds {
        size_t total = 0;
        size_t per_peer = 0;
        size_t local_reserve = 0;
        size_t others_reserve = 0;
    };
    // The bounds for a process that may hold `descriptors` open: half of what is left after a
    // fixed share for listeners, logs and child processes (a connection may open one file
    // besides its socket: a job spilled to disk, a spooler document), at most 4096; 64 per peer;
    // a sixteenth of the total, at least 4, kept for this computer, and as much for others.
    static Bounds for_descriptors(size_t descriptors);

    explicit ConnectionLimits(Bounds bounds);
    ConnectionLimits(const ConnectionLimits&) = delete;
    ConnectionLimits& operator=(const ConnectionLimits&) = delete;

    // One admitted connection's place; given back when destroyed. Move-only. The limits must
    // outlive it.
    class Slot {
    public:
        Slot() = default;
        ~Slot();
        Slot(Slot&& o) noexcept;
        Slot& operator=(Slot&& o) noexcept;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        explicit operator bool() const { return owner_ != nullptr; }

    private:
        friend class ConnectionLimits;
        void release() noexcept;
        ConnectionLimits* owner_ = nullptr;
        Caller caller_;
        std::string key_;
    };

    // A place for one more connection from `caller`, or an empty Slot when a bound is reached.
    // Never throws for lack of room.
    Slot admit(const Caller& caller);

    // What callers hold together: all of them, those other than LOCAL_IPS, those on LOCAL_IPS,
    // and this computer under another address.
    struct Held {
        size_t all = 0, others = 0, local = 0, here_elsewhere = 0;
        void count(const Caller& caller, bool taken);  // one place taken (or given back)
    };
    // Whether `caller`, holding `by_caller` places, may have one more of `bounds` now. The one
    // rule of the service's connections and of the panel's workers.
    static bool allowed(const Bounds& bounds, const Caller& caller, const Held& held, size_t by_caller);

    const Bounds& bounds() const { return bounds_; }
    size_t held() const;
    // The places `key` (Caller::key) holds.
    size_t held_by(const std::string& key) const;

private:
    void give_back(const Caller& caller, const std::string& key) noexcept;

    const Bounds bounds_;
    mutable std::mutex mu_;
    Held held_;
    std::unordered_map<std::string, size_t> by_key_;
    std::unordered_set<std::string> named_;  // callers whose refusal is logged already
};

}  // namespace kestrelink
