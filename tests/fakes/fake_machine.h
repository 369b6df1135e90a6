#pragma once
// A computer with the id and name a test gives it.
#include <optional>
#include <string>

#include "platform/machine.h"

namespace kestrelink::test {

class FakeMachine : public platform::Machine {
public:
    FakeMachine();  // installs itself
    ~FakeMachine() override;

    std::optional<std::string> guid;  // none: reading it fails with guid_error
    int guid_error = 2;
    std::string host = "KASSA-1";

    std::string machine_guid() override;
    std::string host_name() override { return host; }
};

}  // namespace kestrelink::test
