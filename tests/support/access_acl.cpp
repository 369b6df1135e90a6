/*
 * Builds the binary value of an access ACL in a string, a header followed by fixed-size
 * little-endian entries, and hands it to setxattr whole. The rights come from the file's current
 * mode, so stat runs first, and one extra entry without any rights names the user or group to
 * refuse.
 */
#include "support/access_acl.h"
#ifndef _WIN32

#include <endian.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace kestrelink::test {

namespace {

void add(std::string& acl, uint16_t tag, mode_t perm, uint32_t id) {
    const posix_acl_xattr_entry e{htole16(tag), htole16(static_cast<uint16_t>(perm & 07)), htole32(id)};
    acl.append(reinterpret_cast<const char*>(&e), sizeof e);
}

}  // namespace

bool refuse_in_acl(const std::filesystem::path& p, AclName who, uint32_t id) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), p.string());
    const posix_acl_xattr_header head{htole32(POSIX_ACL_XATTR_VERSION)};
    std::string acl(reinterpret_cast<const char*>(&head), sizeof head);
    // The kernel takes the entries in this order only; the mask keeps the group bits, so the
    // mode stays as it was.
    const uint32_t none = static_cast<uint32_t>(ACL_UNDEFINED_ID);
    // add keeps the low three bits of what it is given, so the shift picks the class and the file
    // type bits fall away: mode 0640 gives 6 here, 4 for the group and 0 for others.
    add(acl, ACL_USER_OBJ, st.st_mode >> 6, none);
    if (who == AclName::user) add(acl, ACL_USER, 0, id);
    add(acl, ACL_GROUP_OBJ, st.st_mode >> 3, none);
    if (who == AclName::group) add(acl, ACL_GROUP, 0, id);
    add(acl, ACL_MASK, st.st_mode >> 3, none);
    add(acl, ACL_OTHER, st.st_mode, none);
    if (::setxattr(p.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0) return true;
    if (errno == ENOTSUP || errno == EOPNOTSUPP) return false;
    throw std::system_error(errno, std::generic_category(), p.string());
}

}  // namespace kestrelink::test

#endif
