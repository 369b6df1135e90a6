#include "fakes/fake_ownership.h"

#include "util/errors.h"

namespace kestrelink::test {

FakeOwnership::FakeOwnership() {
    platform::set_ownership(this);
}
FakeOwnership::~FakeOwnership() {
    platform::set_ownership(nullptr);
}

bool FakeOwnership::is_own(platform::native_handle, const std::string& path, bool) {
    if (on_is_own) on_is_own(path);
    std::lock_guard hold(mu_);
    if (const auto found = unreadable.find(path); found != unreadable.end()) throw os_error(found->second, path);
    return !foreign.contains(path);
}

std::vector<std::pair<std::string, FakeOwnership::OnPath>> FakeOwnership::asked_on_path() const {
    std::lock_guard hold(mu_);
    return asked_;
}

bool FakeOwnership::others_may_change(const std::string& path, OnPath entry) {
    std::lock_guard hold(mu_);
    asked_.emplace_back(path, entry);
    const auto found = on_path.find(path);
    if (found == on_path.end()) return false;
    return found->second != Others::add || entry != OnPath::above;
}

}  // namespace kestrelink::test
