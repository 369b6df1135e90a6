#pragma once
// Who this computer is, as other computers and the status show it.
#include <string>

namespace kestrelink {

// COMPUTERNAME when set and not empty, else the host name. Throws OsError when neither exists.
std::string computer_name();

// The computer's permanent id, or its host name when there is none. Never throws.
std::string machine_id();

}  // namespace kestrelink
