#pragma once
// The system's own message for a Win32 error number, for the Windows implementations alone: the
// message table of the system in the user's language, white space and line ends cut off both ends.
#include <cstdint>
#include <string>

namespace kestrelink::platform {

// "" when the system has no message for the number.
std::string system_message(uint32_t code);

}  // namespace kestrelink::platform
