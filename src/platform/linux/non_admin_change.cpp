// Whether a file or folder is out of reach of users other than root: root owns it and neither
// its group nor others may write to it.
#include <sys/stat.h>

#include "platform/linux/local_users.h"

namespace kestrelink::platform {

bool LinuxLocalUsers::non_admins_may_change(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return true;
    return st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace kestrelink::platform
