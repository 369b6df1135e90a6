#include "support/scoped_env.h"

#include <stdlib.h>

#include <algorithm>

namespace kestrelink::test {

namespace {

#ifdef _WIN32
// The C runtime keeps its narrow and wide copies of the environment in step.
void put_env(const std::string& name, const std::string& value) {
    _putenv_s(name.c_str(), value.c_str());
}
void drop_env(const std::string& name) {
    _putenv_s(name.c_str(), "");
}
#else
void put_env(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}
void drop_env(const std::string& name) {
    unsetenv(name.c_str());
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
    const char* old = getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    put_env(name, value);
}

void ScopedEnv::unset(const std::string& name) {
    remember(name);
    drop_env(name);
}

}  // namespace kestrelink::test
