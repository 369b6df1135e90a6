#include "platform/descriptors.h"

#include <sys/resource.h>

#include <algorithm>

namespace kestrelink::platform {

namespace {

// "No limit" is never granted for descriptors (the kernel caps them at fs.nr_open); this stands
// in for it, comfortably above what the service could use.
constexpr rlim_t UNLIMITED = rlim_t{1} << 20;

size_t counted(rlim_t limit) {
    return static_cast<size_t>(limit == RLIM_INFINITY ? UNLIMITED : std::min(limit, UNLIMITED));
}

}  // namespace

size_t raise_descriptor_limit() noexcept {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
    // The soft limit is the one enforced; an unprivileged process may raise it up to the hard one.
    rlimit want = lim;
    want.rlim_cur = lim.rlim_max == RLIM_INFINITY ? UNLIMITED : lim.rlim_max;
    if (want.rlim_cur > lim.rlim_cur && setrlimit(RLIMIT_NOFILE, &want) == 0) return counted(want.rlim_cur);
    return counted(lim.rlim_cur);
}

size_t descriptor_limit() noexcept {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
    return counted(lim.rlim_cur);
}

}  // namespace kestrelink::platform
