#include "support/scoped_env.h"

#include <stdlib.h>

#include <algorithm>

namespace kestrelink::test {

ScopedEnv::~ScopedEnv() {
    // Plain reverse iterators: clang's ranges do not yet build against this standard library.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
}

void ScopedEnv::remember(const std::string& name) {
    if (std::any_of(saved_.begin(), saved_.end(), [&](const auto& s) { return s.first == name; })) return;
    const char* old = getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
    remember(name);
    unsetenv(name.c_str());
}

}  // namespace kestrelink::test
