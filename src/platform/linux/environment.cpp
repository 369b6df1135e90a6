/*
 * Reads and sets environment variables, and finds the home folder from HOME or else the user
 * database.
 */
#include "platform/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "util/errors.h"

namespace kestrelink::platform {

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    // An unset variable and an empty one look the same to callers.
    return v ? std::string(v) : std::string();
}

void set_env_text(const char* name, const std::string& value) {
    if (::setenv(name, value.c_str(), 1) != 0) throw os_error(errno, name);
}

std::string home_dir() {
    std::string home = env_text("HOME");
    if (!home.empty()) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no size to suggest.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with found null; home then stays empty.
    if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        home = found->pw_dir;
    return home;
}

}  // namespace kestrelink::platform
