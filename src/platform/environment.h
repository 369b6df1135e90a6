#pragma once
// The process's environment variables. On Windows their text must be read as UTF-16 to arrive as
// UTF-8, so the reading lives with the platform.
#include <string>

namespace kestrelink::platform {

// The value of the environment variable `name`; empty when it is not set.
std::string env_text(const char* name);

// Sets the environment variable `name` to `value` for this process and the processes it starts;
// an empty value removes it on Windows, where the two are one. Throws OsError.
void set_env_text(const char* name, const std::string& value);

// The user's home folder: HOME when set and not empty, else the one the user database names;
// empty when neither knows one.
std::string home_dir();

}  // namespace kestrelink::platform
