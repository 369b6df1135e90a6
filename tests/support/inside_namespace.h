#pragma once
// Whether this process is the copy of a test program that an outer test started inside a network
// namespace of its own: the Linux program itself (support/net_namespace.h) or, under Wine, the
// Windows one (support/namespace_wine.h). The outer test sets the variable; the inner tests run
// only where it is set.
#include <cstdlib>

namespace kestrelink::test {

inline constexpr const char* NAMESPACE_INNER_ENV = "KL_NETNS_INNER";

inline bool inside_namespace() {
    return std::getenv(NAMESPACE_INNER_ENV) != nullptr;
}

}  // namespace kestrelink::test
