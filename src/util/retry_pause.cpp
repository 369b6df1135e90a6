/*
 * An empty time means no failure is pending; each failure restarts the pause from that moment.
 */
#include "util/retry_pause.h"

#include "util/clock.h"

namespace kestrelink {

bool RetryPause::due() const {
    return !failed_at_ || clock().steady_now() - *failed_at_ >= pause_;
}

bool RetryPause::failed() {
    const bool first = !failed_at_;
    failed_at_ = clock().steady_now();
    return first;
}

}  // namespace kestrelink
