#pragma once
// Whether a file or folder that is held open is this program's own, one that nobody but the
// administrators may change, and making it so. Code run with the highest rights keeps its
// settings, journal, logs, driver packages and installers only in such places: %ProgramData%
// lets every user create folders and files, and whoever made one may change what is in it.
//
//   if (!ownership().is_own(h, path, true)) ownership().make_own(h, path, true);
//
// Own: Linux: owner root or this process's user, no write bit for group or others. Windows:
// owner SYSTEM, Administrators or this process's user, and a DACL that gives no one else the
// right to write, delete or change rights or owner. A file has one name besides (another name
// could lead others' writes into it). make_own: Linux: owner this process's user, mode 0755 for
// a folder and 0644 for a file. Windows: owner Administrators (this process's user when it is no
// administrator) and a protected DACL, nothing inherited from above: full control for SYSTEM and
// Administrators (and such a user), read for Users, handed down to what is made inside.
#include <string>

#include "platform/native_handle.h"

namespace kestrelink::platform {

class Ownership {
public:
    virtual ~Ownership() = default;
    // `h` is open as itself (a link is never followed there); `path` names it in messages and
    // for fakes. False also when it cannot be told.
    virtual bool is_own(native_handle h, const std::string& path, bool folder) = 0;
    // Throws OsError when the owner or the rights cannot be set.
    virtual void make_own(native_handle h, const std::string& path, bool folder) = 0;
};

Ownership& ownership();
void set_ownership(Ownership* o);  // nullptr: the platform's own again
Ownership& native_ownership();

}  // namespace kestrelink::platform
