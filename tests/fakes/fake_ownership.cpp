#include "fakes/fake_ownership.h"

namespace kestrelink::test {

FakeOwnership::FakeOwnership() {
    platform::set_ownership(this);
}
FakeOwnership::~FakeOwnership() {
    platform::set_ownership(nullptr);
}

bool FakeOwnership::is_own(platform::native_handle, const std::string& path, bool) {
    std::lock_guard hold(mu_);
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
