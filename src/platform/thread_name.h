#pragma once
// The name of the calling thread, as debuggers and process listings show it.
#include <string>

namespace kestrelink::platform {

// Names the calling thread for debuggers and process listings (cut to what the system holds).
void set_thread_name(const std::string& name) noexcept;

}  // namespace kestrelink::platform
