#include "platform/linux/machine.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "util/errors.h"

namespace kestrelink::platform {
namespace {

TEST(Machine, IdFileOrAnError) {
    test::TempDir dir;
    test::write_file(dir / "id", "0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(LinuxMachine((dir / "id").string()).machine_guid(), "0123456789abcdef0123456789abcdef");
    EXPECT_THROW(LinuxMachine((dir / "missing").string()).machine_guid(), OsError);
    test::write_file(dir / "empty", "\n");
    EXPECT_THROW(LinuxMachine((dir / "empty").string()).machine_guid(), OsError);
    EXPECT_FALSE(LinuxMachine().host_name().empty());
}

}  // namespace
}  // namespace kestrelink::platform
