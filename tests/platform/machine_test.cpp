#include "platform/machine.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <regex>

#include "util/file.h"
#include "util/text.h"
#else
#include "platform/linux/machine.h"
#include "support/temp_dir.h"
#endif
#include "util/errors.h"

namespace kestrelink::platform {
namespace {

#ifdef _WIN32
// The host name as the socket layer tells it: under Wine, the Linux host's own name (its file
// is on drive Z:), case and length kept, where COMPUTERNAME is the upper-case NetBIOS name of
// at most 15 characters.
std::string unix_host_name() {
    try {
        return strip(read_file("Z:\\proc\\sys\\kernel\\hostname"));
    } catch (const OsError&) {
        return "";  // not under Wine
    }
}

// Windows setup writes MachineGuid into the registry (Wine does so when it makes a prefix).
TEST(Machine, GuidFromTheRegistryAndTheSocketLayersHostName) {
    const std::string id = native_machine().machine_guid();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"))) << id;
    EXPECT_EQ(native_machine().machine_guid(), id) << "the same at every call";
    const std::string host = native_machine().host_name();
    EXPECT_FALSE(host.empty());
    if (const std::string unix_name = unix_host_name(); !unix_name.empty()) EXPECT_EQ(host, unix_name);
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
