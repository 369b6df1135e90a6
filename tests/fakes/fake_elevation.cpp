/*
 * Records each elevated start and lets the test's `answer` function decide how it ended. The
 * static builders make such functions, from a declined prompt to a body run in this process on the
 * calling thread.
 */
#include "fakes/fake_elevation.h"

#include "platform/processes.h"

namespace kestrelink::test {

FakeElevation::FakeElevation() {
    platform::set_elevation(this);
}
FakeElevation::~FakeElevation() {
    platform::set_elevation(nullptr);
}

std::vector<FakeElevation::Call> FakeElevation::calls() const {
    std::lock_guard hold(mu_);
    return calls_;
}

platform::ElevatedRun FakeElevation::run_as_admin(const std::string& exe, const std::string& parameters,
                                                  std::chrono::milliseconds timeout) {
    const Call call{exe, parameters, timeout};
    {
        std::lock_guard hold(mu_);
        calls_.push_back(call);
    }
    // Called with the lock released, so a body may read calls() or start another run without
    // deadlock, and parallel starts do not wait for each other.
    return answer(call);
}

FakeElevation::Answer FakeElevation::declines() {
    return [](const Call&) { return platform::ElevatedRun{}; };
}

FakeElevation::Answer FakeElevation::exits(uint32_t code) {
    return [code](const Call&) { return platform::ElevatedRun{true, code}; };
}

FakeElevation::Answer FakeElevation::times_out() {
    // A time-out has no field of its own here: it is a started run whose code is kStillActive.
    return exits(platform::kStillActive);
}

FakeElevation::Answer FakeElevation::loses_the_code() {
    return [](const Call&) { return platform::ElevatedRun{true, std::nullopt}; };
}

FakeElevation::Answer FakeElevation::runs(std::function<uint32_t(const std::vector<std::string>&)> body) {
    return [body = std::move(body)](const Call& call) {
        return platform::ElevatedRun{true, body(platform::windows_argv(call.parameters))};
    };
}

}  // namespace kestrelink::test
