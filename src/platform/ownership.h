#pragma once
// Whether a file or folder that is held open is this program's own, one that nobody but the
// administrators may change. Code run with the highest rights keeps its settings, journal, logs,
// driver packages and installers only in such places: %ProgramData% lets every user create
// folders and files, and whoever made one may change what is in it. What is not the program's own
// is never made so in place (whoever opened it before keeps the rights their handle was granted):
// the folder handle moves it aside and makes a new one (platform/folder_handle.h).
//
//   if (!ownership().is_own(h, path, true)) refuse_or_move_aside();
//
// Own: Linux: owner root or this process's user, no write bit for group or others. Windows:
// owner SYSTEM, Administrators or this process's user, and a DACL that gives no one else the
// right to write, delete or change rights or owner. A file has one name besides (another name
// could lead others' writes into it).
#include <string>

#include "platform/native_handle.h"

namespace kestrelink::platform {

class Ownership {
public:
    virtual ~Ownership() = default;
    // `h` is open as itself (a link is never followed there); `path` names it in messages and
    // for fakes. Throws OsError, naming `path`, when its kind, owner or rights cannot be read:
    // the caller says why it does not use it.
    virtual bool is_own(native_handle h, const std::string& path, bool folder) = 0;

    // Whether the file held as `h` lets everyone read it who may read what the program writes in
    // its own folders; one that does not was never the program's, and a copy of it there would
    // let them read what they could not before. Windows: its DACL allows Users, Authenticated
    // Users or Everyone to read its data and denies reading to no one (a null DACL allows all).
    // Linux: it has each read bit for group and others that a new file of the program gets
    // (0644, whatever the umask), lets others read too when that gives its group read and its group is
    // not this process's (which a copy gets), and has no access ACL (the program never sets one,
    // and one may refuse a user or group the bits let read). Throws OsError naming `path` when its
    // rights cannot be read.
    virtual bool others_may_read(native_handle h, const std::string& path) = 0;

    // Called by the folder handle right after every move aside, before it looks at what moved,
    // with the path the entry was moved from; nothing happens here. A fake acts there as someone
    // who may rename things beside the folder meanwhile (on Linux a move goes by the name).
    virtual void between_moves(const std::string& path) { static_cast<void>(path); }

    // Where an entry lies on the path of a program that is to run with the highest rights.
    enum class OnPath { program, program_folder, above };
    // Whether someone who is no administrator may change the entry `path` so that something
    // else runs in the program's place; `path` is opened as itself, and a link or junction
    // answers true, as does whatever cannot be told. Every entry must be owned by an
    // administrator (Windows: Administrators, SYSTEM, TrustedInstaller or this process's user
    // when it is an administrator; Linux: root) and be no link. The program and its folder,
    // where the loader also finds libraries, are held to the rule of is_own: no one else may
    // change them or what they hold. A folder above may let others add entries (C:\ lets every
    // signed-in user make folders), but no one else may remove, rename or re-point it, change
    // its rights or owner, or remove or rename what it holds (Windows: DELETE, WRITE_DAC,
    // WRITE_OWNER and FILE_DELETE_CHILD). Linux: a sticky folder above counts as closed, since
    // there only an entry's owner may remove or rename it, and the entry below is asked in turn.
    virtual bool others_may_change(const std::string& path, OnPath entry) = 0;
};

Ownership& ownership();
void set_ownership(Ownership* o);  // nullptr: the platform's own again
Ownership& native_ownership();

}  // namespace kestrelink::platform
