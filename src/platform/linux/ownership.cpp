#include "platform/ownership.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/errors.h"
#include "util/lasting.h"
#include "util/text.h"

namespace kestrelink::platform {

namespace {

class LinuxOwnership : public Ownership {
public:
    bool is_own(native_handle h, const std::string&, bool folder) override {
        struct stat st {};
        if (::fstat(h, &st) != 0) return false;
        if (S_ISLNK(st.st_mode) || (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))) return false;
        if (st.st_uid != 0 && st.st_uid != ::geteuid()) return false;
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
        return folder || st.st_nlink == 1;
    }

    void make_own(native_handle h, const std::string& path, bool folder) override {
        // The owner first: while someone else owns it, they could change the mode back.
        if (::fchown(h, ::geteuid(), ::getegid()) != 0) throw os_error(errno, cp_shorten(path, NAME_CUT));
        if (::fchmod(h, folder ? 0755 : 0644) != 0) throw os_error(errno, cp_shorten(path, NAME_CUT));
    }
};

}  // namespace

Ownership& native_ownership() {
    static Lasting<LinuxOwnership> own;
    return own.get();
}

}  // namespace kestrelink::platform
