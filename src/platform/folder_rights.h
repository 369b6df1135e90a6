#pragma once
// A shared folder's NTFS rights, given to the very folder that was checked. The service gives
// them with the highest rights, while the folder's path may lie in a folder that its owner
// controls: a grant made later by the path's text (a tool started seconds after the check) would
// follow a link or a junction put in the folder's place meanwhile to its target. So the folder is
// held open from the check on, the check asks where that open folder is, and the rights are set
// and taken back through it.
//
//   auto held = folder_rights().hold(path);                 // none: no folder opens there
//   if (!held || !same_place(held->place(), recorded)) refuse();
//   ... the account and the share ...
//   held->grant("PC-1\\klc_0123456789", true);              // RuntimeError when not given
//   held->revoke("PC-1\\klc_0123456789");                   // RuntimeError when not taken
//
// Windows: the folder opened for READ_CONTROL and WRITE_DAC, its place the final name of that
// handle, and the grant set by SetSecurityInfo on it as icacls /grant:r sets it: the account's
// own allowing entries replaced by one inherited by files and sub-folders ((OI)(CI)), modify or
// read and execute; taken back as icacls /remove:g takes them: every allowing entry of the
// account's own goes, its denying ones stay. Carrying an inherited entry into everything below
// takes as long as the folder's owner makes it (how much lies there, a file held under an
// opportunistic lock): the caller waits at most 60 s and is told the change did not end in time
// while it goes on, and the next change of the same folder is refused until it ends
// (bounded_changes.h), so neither the service's folders' lock nor an administrator's command
// waits for a user. A grant the folder's own list holds already changes nothing and walks
// nothing. Linux, where no such entries exist: the folder's
// descriptor, its place as /proc/self/fd names it, and the grant or the revocation handed to the
// Windows tool's stand-in `icacls` (looked up on PATH like the other Windows tools) with
// /proc/<this process>/fd/<descriptor> for the folder, a name that reaches that open folder and
// nothing else; a run that passes 60 s is ended.
#include <memory>
#include <string>

namespace kestrelink::platform {

class HeldFolder {
public:
    virtual ~HeldFolder() = default;
    // Where the open folder is now: its path with every link, junction and short name resolved,
    // without trailing separators; empty when the system cannot tell.
    virtual std::string place() const = 0;
    // Gives `account_full` ("<computer>\<account>") modify (`modify`) or read and execute on the
    // open folder, inherited by what is in it, in place of the account's own allowing entries.
    // RuntimeError also when that did not end within the bound above.
    virtual void grant(const std::string& account_full, bool modify) = 0;
    // Takes every allowing entry of `account_full` itself off the open folder. On Windows an
    // account that no longer exists leaves no name to take entries off by, for icacls neither:
    // nothing happens. RuntimeError when that did not end within the bound: what lies below the
    // folder may keep the entry meanwhile.
    virtual void revoke(const std::string& account_full) = 0;
};

class FolderRights {
public:
    virtual ~FolderRights() = default;
    // The folder `path` leads to now (links followed), held open; none when no folder opens there.
    // Never throws.
    virtual std::unique_ptr<HeldFolder> hold(const std::string& path) = 0;
};

FolderRights& folder_rights();
void set_folder_rights(FolderRights* rights);  // nullptr: the platform's own again
FolderRights& native_folder_rights();

}  // namespace kestrelink::platform
