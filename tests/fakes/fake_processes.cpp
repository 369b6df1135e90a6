#include "fakes/fake_processes.h"

namespace kestrelink::test {

FakeProcesses::FakeProcesses() {
    platform::set_processes(this);
}
FakeProcesses::~FakeProcesses() {
    platform::set_processes(nullptr);
}

std::vector<FakeProcesses::Call> FakeProcesses::calls() const {
    std::lock_guard hold(mu_);
    return calls_;
}

FakeProcesses::Call FakeProcesses::record(Call call) {
    std::lock_guard hold(mu_);
    calls_.push_back(call);
    return call;
}

platform::RunResult FakeProcesses::run(const std::vector<std::string>& argv, const platform::RunOptions& options) {
    const Call call = record({argv, options, false});
    return answer ? answer(call) : platform::RunResult{};
}

void FakeProcesses::start_detached(const std::vector<std::string>& argv, const platform::DetachOptions& options) {
    const Call call = record({argv, {}, true, options});
    if (answer) answer(call);
}

}  // namespace kestrelink::test
