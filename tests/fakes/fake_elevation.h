#pragma once
// Administrator rights as a test gives them, and elevated starts that end as it tells them;
// every start is recorded. Starts may come from several threads.
//
//   FakeElevation elevation;                          // not an administrator; starts exit with 0
//   elevation.answer = FakeElevation::exits(0xFFFFFFFF);
//   elevation.answer = FakeElevation::runs([](const std::vector<std::string>& args) { ...; return 0u; });
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/elevation.h"

namespace kestrelink::test {

class FakeElevation : public platform::Elevation {
public:
    FakeElevation();  // installs itself
    ~FakeElevation() override;

    struct Call {
        std::string exe, parameters;
        std::chrono::milliseconds timeout;
    };
    std::vector<Call> calls() const;

    using Answer = std::function<platform::ElevatedRun(const Call&)>;
    static Answer declines();            // the prompt was declined: nothing started
    static Answer exits(uint32_t code);  // started, ended with `code`
    static Answer times_out();           // started, still running when the wait ran out
    static Answer loses_the_code();      // started, its exit code could not be read
    // Started: `body` runs in this process with the arguments the parameter text holds, and
    // what it returns is the exit code.
    static Answer runs(std::function<uint32_t(const std::vector<std::string>&)> body);

    bool admin = false;
    Answer answer = exits(0);  // set before the first start
    // What the token query answers (1-3; nullopt: the token could not be asked).
    std::optional<uint32_t> token_type = platform::TOKEN_ELEVATION_DEFAULT;

    bool is_admin() override { return admin; }
    std::optional<uint32_t> token_elevation_type() override { return token_type; }
    platform::ElevatedRun run_as_admin(const std::string& exe, const std::string& parameters,
                                       std::chrono::milliseconds timeout) override;

private:
    mutable std::mutex mu_;
    std::vector<Call> calls_;
};

}  // namespace kestrelink::test
