#include "fakes/fake_processes.h"

namespace kestrelink::test {

FakeProcesses::FakeProcesses() {
    platform::set_processes(this);
}
FakeProcesses::~FakeProcesses() {
    platform::set_processes(nullptr);
}

platform::RunResult FakeProcesses::run(const std::vector<std::string>& argv, const platform::RunOptions& options) {
    calls.push_back({argv, options, false});
    return answer ? answer(calls.back()) : platform::RunResult{};
}

void FakeProcesses::start_detached(const std::vector<std::string>& argv) {
    calls.push_back({argv, {}, true});
    if (answer) answer(calls.back());
}

}  // namespace kestrelink::test
