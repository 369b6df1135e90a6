#include "support/scoped_env.h"

#include <stdlib.h>

#include <algorithm>

#include "platform/environment.h"

namespace kestrelink::test {

namespace {

void put_env(const std::string& name, const std::string& value) {
    platform::set_env_text(name.c_str(), value);
}

#ifdef _WIN32
// An empty value removes a variable there, and env_text reads an empty one as unset: here the
// two are one.
void drop_env(const std::string& name) {
    put_env(name, "");
}
std::optional<std::string> get_env(const std::string& name) {
    std::string value = platform::env_text(name.c_str());
    return value.empty() ? std::nullopt : std::optional<std::string>(std::move(value));
}
#else
void drop_env(const std::string& name) {
    unsetenv(name.c_str());
}
std::optional<std::string> get_env(const std::string& name) {
    const char* old = getenv(name.c_str());
    return old ? std::optional<std::string>(old) : std::nullopt;
}
#endif

}  // namespace

ScopedEnv::~ScopedEnv() {
    // Plain reverse iterators: clang's ranges do not yet build against this standard library.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            put_env(it->first, *it->second);
        else
            drop_env(it->first);
    }
}

void ScopedEnv::remember(const std::string& name) {
    if (std::any_of(saved_.begin(), saved_.end(), [&](const auto& s) { return s.first == name; })) return;
    saved_.emplace_back(name, get_env(name));
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    put_env(name, value);
}

void ScopedEnv::unset(const std::string& name) {
    remember(name);
    drop_env(name);
}

void set_temp_folder(ScopedEnv& env, const std::string& folder) {
#ifdef _WIN32
    env.set("TMP", folder);
    env.set("TEMP", folder);
#else
    env.set("TMPDIR", folder);
#endif
}

}  // namespace kestrelink::test
