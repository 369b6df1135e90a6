#include "platform/descriptors.h"

namespace kestrelink::platform {

namespace {

// Windows sets no per-process limit on handles below its own 2^24, and none a program can
// raise; the service sizes its bound on connections from this fixed figure instead.
constexpr size_t HANDLE_BOUND = 8192;

}  // namespace

size_t raise_descriptor_limit() noexcept {
    return HANDLE_BOUND;
}

size_t descriptor_limit() noexcept {
    return HANDLE_BOUND;
}

}  // namespace kestrelink::platform
