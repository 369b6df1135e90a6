#include "platform/machine.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <regex>

#include "platform/environment.h"
#else
#include "platform/linux/machine.h"
#include "support/temp_dir.h"
#endif
#include "util/errors.h"

namespace kestrelink::platform {
namespace {

#ifdef _WIN32
// Windows setup writes MachineGuid into the registry (Wine does so when it makes a prefix); the
// host name is the one the system hands its programs in COMPUTERNAME.
TEST(Machine, GuidFromTheRegistryAndTheComputerName) {
    const std::string id = native_machine().machine_guid();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"))) << id;
    EXPECT_EQ(native_machine().machine_guid(), id) << "the same at every call";
    EXPECT_EQ(native_machine().host_name(), env_text("COMPUTERNAME"));
}
#else
TEST(Machine, IdFileOrAnError) {
    test::TempDir dir;
    test::write_file(dir / "id", "0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(LinuxMachine((dir / "id").string()).machine_guid(), "0123456789abcdef0123456789abcdef");
    EXPECT_THROW(LinuxMachine((dir / "missing").string()).machine_guid(), OsError);
    test::write_file(dir / "empty", "\n");
    EXPECT_THROW(LinuxMachine((dir / "empty").string()).machine_guid(), OsError);
    EXPECT_FALSE(LinuxMachine().host_name().empty());
}
#endif

}  // namespace
}  // namespace kestrelink::platform
