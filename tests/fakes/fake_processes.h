#pragma once
// Child programs that answer as a test tells them; every start is recorded.
#include <functional>
#include <string>
#include <vector>

#include "platform/processes.h"

namespace kestrelink::test {

class FakeProcesses : public platform::Processes {
public:
    FakeProcesses();  // installs itself
    ~FakeProcesses() override;

    struct Call {
        std::vector<std::string> argv;
        platform::RunOptions options;
        bool detached = false;
    };
    std::vector<Call> calls;

    // Answers each run; may throw (OsError, TimeoutError) to act out a failure. Default: exit 0,
    // no output.
    std::function<platform::RunResult(const Call&)> answer;

    platform::RunResult run(const std::vector<std::string>& argv, const platform::RunOptions& options) override;
    void start_detached(const std::vector<std::string>& argv) override;
};

}  // namespace kestrelink::test
