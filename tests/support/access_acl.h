#pragma once
// A POSIX access ACL on a file, set as the kernel takes it (the extended attribute
// system.posix_acl_access in its binary form), with no ACL library. Linux only.
//
//   if (!test::refuse_in_acl(file, test::AclName::user, 65534)) GTEST_SKIP() << test::NO_ACLS;
#include <cstdint>
#include <filesystem>

namespace kestrelink::test {

enum class AclName { user, group };

// Gives the file at `p` an access ACL that keeps the rights of its mode and refuses the named user
// or group `id` everything, as `setfacl -m u:<id>:---` (or g:) does. False when its file system
// keeps no ACLs; throws std::system_error on any other failure.
bool refuse_in_acl(const std::filesystem::path& p, AclName who, uint32_t id);

inline constexpr const char* NO_ACLS = "the file system of the temporary folder keeps no POSIX ACLs";

}  // namespace kestrelink::test
