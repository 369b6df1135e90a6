#pragma once
// A step that may keep failing for a while, through no fault of the program (a rotation that
// another program's open file refuses), and that must not be tried at every occasion meanwhile,
// nor reported at every one: after a failure the step is due again only once `pause` has passed
// on the clock seam's steady time (util/clock.h), so tests move past it; the first failure of a
// run is the one to report. Not thread-safe: its user holds the lock of what the step works on.
//
//     RetryPause rotation(ROTATION_RETRY);
//     if (too_big && rotation.due()) {
//         if (rename(...)) rotation.succeeded();
//         else if (rotation.failed()) log_error(...);  // once per run of failures
//     }
#include <chrono>
#include <optional>

namespace kestrelink {

// How long a rotation that failed (the journal's, the log's) waits before it is tried again.
inline constexpr std::chrono::seconds ROTATION_RETRY{10};

class RetryPause {
public:
    explicit RetryPause(std::chrono::nanoseconds pause) : pause_(pause) {}

    // Whether the step may be tried now: it never failed, it succeeded since, or the pause after
    // its last failure has passed.
    bool due() const;
    // The step failed now: it is due again only after the pause. Whether this failure starts a
    // run of failures (the one to report).
    bool failed();
    // The step went through: it is due at every occasion again.
    void succeeded() { failed_at_.reset(); }

private:
    std::chrono::nanoseconds pause_;
    std::optional<std::chrono::steady_clock::time_point> failed_at_;  // the last failure, in a run of them
};

}  // namespace kestrelink
