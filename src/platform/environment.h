#pragma once
// The process's environment variables. On Windows their text must be read as UTF-16 to arrive as
// UTF-8, so the reading lives with the platform.
#include <string>

namespace kestrelink::platform {

// The value of the environment variable `name`; empty when it is not set.
std::string env_text(const char* name);

// The signed-in user's home folder (Windows: USERPROFILE; here HOME, else the account's own
// from the user database); empty when neither names one.
std::string home_folder();

}  // namespace kestrelink::platform
