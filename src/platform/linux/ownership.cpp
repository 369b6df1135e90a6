#include "platform/ownership.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/fd.h"
#include "util/errors.h"
#include "util/lasting.h"
#include "util/linux/whole_mode.h"
#include "util/text.h"

namespace kestrelink::platform {

namespace {

// The one rule of what nobody but root (and `self`) may change, on what `fd` has open: a
// `folder` or a plain file as asked, never a link, owned by root or `self`, with no write for
// group or others, and a file with no second name. In a sticky folder others' writes may only
// add entries and remove or rename their own, so there they count only when `sticky_closes` is
// false. Throws OsError naming `path` when they cannot be read.
bool closed_to_others(int fd, const std::string& path, bool folder, uid_t self, bool sticky_closes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw os_error(errno, cp_shorten(path, NAME_CUT));
    if (S_ISLNK(st.st_mode) || (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))) return false;
    if (st.st_uid != 0 && st.st_uid != self) return false;
    const bool sticky = folder && sticky_closes && (st.st_mode & S_ISVTX) != 0;
    if (!sticky && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    return folder || st.st_nlink == 1;
}

// The read bits for group and others that a file the program makes gets, whatever the umask
// (util/linux/whole_mode.h).
constexpr mode_t NEW_FILE_READ_BITS = OWN_FILE_MODE & (S_IRGRP | S_IROTH);

// Whether the file held as `fd` has an access ACL. The kernel keeps one only where it says more than
// the mode bits, and a file system without ACLs has none. Asked through /proc, since a descriptor
// opened O_PATH serves no fgetxattr; its link there leads to the very file held. Throws OsError
// naming `path` when it cannot be told.
bool has_access_acl(int fd, const std::string& path) {
    const std::string held = "/proc/self/fd/" + std::to_string(fd);
    if (::getxattr(held.c_str(), "system.posix_acl_access", nullptr, 0) >= 0) return true;
    if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) return false;
    throw os_error(errno, cp_shorten(path, NAME_CUT));
}

class LinuxOwnership : public Ownership {
public:
    bool is_own(native_handle h, const std::string& path, bool folder) override {
        return closed_to_others(h, path, folder, ::geteuid(), false);
    }

    bool others_may_read(native_handle h, const std::string& path) override {
        struct stat st {};
        if (::fstat(h, &st) != 0) throw os_error(errno, cp_shorten(path, NAME_CUT));
        const mode_t wanted = NEW_FILE_READ_BITS;
        if ((st.st_mode & wanted) != wanted) return false;
        // The copy gets this process's group, as the folder made anew has it: read that only
        // another group had must not pass to this one.
        if ((wanted & S_IRGRP) != 0 && st.st_gid != ::getegid() && (st.st_mode & S_IROTH) == 0) return false;
        // An ACL may refuse a user or group whom the mode bits let read, and the copy keeps none.
        return !has_access_acl(h, path);
    }

    bool others_may_change(const std::string& path, OnPath entry) override {
        const Fd fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid()) return true;
        // Root is the only administrator, whoever asks.
        try {
            return !closed_to_others(fd.get(), path, entry != OnPath::program, 0, entry == OnPath::above);
        } catch (const OsError&) {
            return true;
        }
    }
};

}  // namespace

Ownership& native_ownership() {
    static Lasting<LinuxOwnership> own;
    return own.get();
}

}  // namespace kestrelink::platform
