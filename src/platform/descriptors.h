#pragma once
// How many descriptors (sockets and files together) the process may hold open. The service
// sizes its bound on connections from this, so a flood of connections runs into that bound and
// never into the system's limit, where every accept and every file open would fail.
#include <cstddef>

namespace kestrelink::platform {

// Raises the process's working limit to the most the system allows it and returns the limit now
// in force. A limit that cannot be raised is kept as it was. Never throws.
size_t raise_descriptor_limit() noexcept;

// The limit in force now. Never throws.
size_t descriptor_limit() noexcept;

}  // namespace kestrelink::platform
