#pragma once
// Child programs that answer as a test tells them; every start is recorded. Runs may come from
// several threads at once (a folder operation on a thread of its own while the test reads what
// was recorded).
#include <functional>
#include <mutex>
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

        // The PowerShell script the call carries: the argument after "-Command", or the decoded
        // one after "-EncodedCommand" (base64 of UTF-16LE); "" for any other call.
        std::string script() const;
        platform::DetachOptions detach{};  // for a detached start
    };
    // What was started so far, in order.
    std::vector<Call> calls() const;

    // Answers each run with its own copy of the call, outside the recording lock, so an answer
    // may block; may throw (OsError, TimeoutError) to act out a failure. Default: exit 0, no
    // output. Set it before the first run.
    std::function<platform::RunResult(const Call&)> answer;

    platform::RunResult run(const std::vector<std::string>& argv, const platform::RunOptions& options) override;
    void start_detached(const std::vector<std::string>& argv, const platform::DetachOptions& options) override;

private:
    Call record(Call call);

    mutable std::mutex mu_;
    std::vector<Call> calls_;
};

}  // namespace kestrelink::test
