#pragma once
// The one bound on the connections the service holds: every connection costs a descriptor and a
// thread (or a place in a worker's queue), so without a bound one peer with enough silent
// connections would use up the descriptors and the service would refuse everyone, the window
// on this computer included. The RAW, LPD and panel accept loops all consult the one object the
// service owns, so the bound holds for the ports together.
//
// A connection is admitted while the service holds fewer than `total` and, for a peer other than
// this computer (LOCAL_IPS),
//   - that peer holds fewer than `per_peer`, and
//   - such peers together hold fewer than `total - local_reserve`: the rest is kept for this
//     computer, whose window and local programs (a burst of jobs at once) have no bound of their
//     own.
// A refused connection is closed at once by the accept loop. The first refusal of each peer is
// logged once per run as a warning; the peers already named are remembered up to a bound, and
// beyond it refusals go unlogged rather than let the memory grow.
//
// Use:
//     ConnectionLimits limits(ConnectionLimits::for_descriptors(platform::descriptor_limit()));
//     ConnectionLimits::Slot slot = limits.admit("10.0.0.7");
//     if (!slot) { /* close the connection */ }
//     // the place is given back when `slot` (moved along with the connection) is destroyed
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kestrelink {

class ConnectionLimits {
public:
    struct Bounds {
        size_t total = 0;
        size_t per_peer = 0;
        size_t local_reserve = 0;
    };
    // The bounds for a process that may hold `descriptors` open: half of what is left after a
    // fixed share for listeners, logs and child processes (a connection may open one file
    // besides its socket: a job spilled to disk, a spooler document), at most 4096; 64 per peer;
    // a sixteenth of the total, at least 4, kept for this computer.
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
        std::string peer_;
    };

    // A place for one more connection from `peer` (the address as _peer gives it), or an empty
    // Slot when a bound is reached. Never throws for lack of room.
    Slot admit(const std::string& peer);

    const Bounds& bounds() const { return bounds_; }
    size_t held() const;
    size_t held_by(const std::string& peer) const;

private:
    void give_back(const std::string& peer) noexcept;

    const Bounds bounds_;
    mutable std::mutex mu_;
    size_t held_ = 0;
    size_t held_by_others_ = 0;  // by peers other than this computer
    std::unordered_map<std::string, size_t> by_peer_;
    std::unordered_set<std::string> named_;  // peers whose refusal is logged already
};

}  // namespace kestrelink
