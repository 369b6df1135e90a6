// The computer's name and permanent id.
#include "common/computer.h"

#include <gtest/gtest.h>

#include "fakes/fake_machine.h"
#include "support/scoped_env.h"

namespace kestrelink {
namespace {

using test::FakeMachine;
using test::ScopedEnv;

// An empty variable counts the same as an unset one: both fall through to the host name.
TEST(ComputerName, FromTheEnvironmentOrTheHost) {
    FakeMachine machine;
    machine.host = "KASSA-2";
    ScopedEnv env;
    env.set("COMPUTERNAME", "BUH-PC");
    EXPECT_EQ(computer_name(), "BUH-PC");
    env.set("COMPUTERNAME", "");
    EXPECT_EQ(computer_name(), "KASSA-2");
    env.unset("COMPUTERNAME");
    EXPECT_EQ(computer_name(), "KASSA-2");
}

TEST(MachineId, GuidOrElseHostName) {
    FakeMachine m;
    m.guid = "6f1c2b1e-0d6a-4c55-9a71-2f0c8f1b9e10";
    EXPECT_EQ(machine_id(), "6f1c2b1e-0d6a-4c55-9a71-2f0c8f1b9e10");
    // Whichever of the two errors the read gives, the id falls back to the host name. The GUID is
    // cleared first so that the error takes effect.
    for (int error : {2, 5}) {
        m.guid.reset();
        m.guid_error = error;
        EXPECT_EQ(machine_id(), "KASSA-1");
    }
}

}  // namespace
}  // namespace kestrelink
