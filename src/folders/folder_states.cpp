/*
 * Maps names to texts; each call locks for itself, so a get followed by a set is not atomic.
 */
#include "folders/folder_states.h"

namespace kestrelink {

std::optional<std::string> FolderStates::get(const std::string& name) const {
    std::lock_guard hold(mu_);
    auto it = texts_.find(name);
    if (it == texts_.end()) return std::nullopt;
    // Copied under the lock, so a later set or erase cannot touch it.
    return it->second;
}

void FolderStates::set(const std::string& name, const std::string& text) {
    std::lock_guard hold(mu_);
    texts_[name] = text;
}

void FolderStates::erase(const std::string& name) {
    std::lock_guard hold(mu_);
    texts_.erase(name);
}

}  // namespace kestrelink
