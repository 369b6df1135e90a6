/*
 * Answers who stands behind a loopback connection with the one user a test has set. The mutex
 * guards that user and the recorded lookups, so a test may change or read them while other threads
 * ask.
 */
#include "fakes/fake_local_users.h"

#include <algorithm>

namespace kestrelink::test {

FakeLocalUser FakeLocalUser::administrator() {
    FakeLocalUser user;
    user.admin = true;
    return user;
}

bool FakeLocalUser::may(const std::string& path, bool modify) const {
    auto listed = [&path](const std::vector<std::string>& list) {
        return std::find(list.begin(), list.end(), path) != list.end();
    };
    // The admin flag plays no part here: administrator() has empty lists, so this is false for it.
    return listed(writable) || (!modify && listed(readable));
}

FakeLocalUsers::FakeLocalUsers() {
    platform::set_local_users(this);
}
FakeLocalUsers::~FakeLocalUsers() {
    platform::set_local_users(nullptr);
}

void FakeLocalUsers::set_caller(std::optional<FakeLocalUser> user) {
    std::lock_guard hold(mu_);
    caller_ = std::move(user);
}

std::vector<FakeLocalUsers::Lookup> FakeLocalUsers::lookups() const {
    std::lock_guard hold(mu_);
    return lookups_;
}

std::unique_ptr<platform::LocalUser> FakeLocalUsers::loopback_user(const platform::Endpoint& client,
                                                                   const platform::Endpoint& server) {
    std::lock_guard hold(mu_);
    // Recorded before the caller is checked, so unanswered lookups show up too.
    lookups_.push_back({client, server});
    if (!caller_) return nullptr;
    return std::make_unique<FakeLocalUser>(*caller_);
}

}  // namespace kestrelink::test
