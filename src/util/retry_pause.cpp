#include "util/retry_pause.h"

#include <utility>

#include "util/clock.h"

namespace kestrelink {

bool RetryPause::due() const {
    return !failed_at_ || clock().steady_now() - *failed_at_ >= pause_;
}

bool RetryPause::failed() {
    failed_at_ = clock().steady_now();
    return !std::exchange(failing_, true);
}

}  // namespace kestrelink
