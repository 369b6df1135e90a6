/*
 * Installs itself as the machine while it lives and throws the chosen OsError when the guid is
 * unset.
 */
#include "fakes/fake_machine.h"

#include "util/errors.h"

namespace kestrelink::test {

FakeMachine::FakeMachine() {
    platform::set_machine(this);
}
FakeMachine::~FakeMachine() {
    platform::set_machine(nullptr);
}

std::string FakeMachine::machine_guid() {
    if (!guid) throw OsError(guid_error, "machine guid");
    return *guid;
}

}  // namespace kestrelink::test
