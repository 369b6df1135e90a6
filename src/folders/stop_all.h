#pragma once
// Switching the sharing of folders off from outside the service (its removal, the removal of the
// whole program): the program's SMB shares, the hidden client accounts and the folders' firewall
// rule go, while the folders stay configured. No Folders object and no service take part; the
// caller has just loaded `cfg` and no other thread of its process uses it.
//
//   Config cfg(data_folder, CONFIG_FILE);  // the data folder the role holds
//   return stop_all(cfg, true);  // "--purge-folders"
//
// Everything that touches Windows runs in one PowerShell script, built before it runs; with
// purge the accounts' rights on the folders go first, through each folder held while the script
// is built and found where its record says (folders/folder_place.h). A folder that leads
// elsewhere keeps them (a WARNING says so) while its share's rights still go.
namespace kestrelink {

class Config;

// Without `purge` the accounts are only disabled and nothing is written, so a service started
// later brings everything back. With `purge` the accounts' rights on the folders and on adopted
// shares go as well, the accounts are deleted, and every grant and client record is forgotten
// (saved when there was a client record).
//
// 0 when the script ran; 1 when it or a folder's revocation failed in any way (PowerShell's
// error, its time-out, no PowerShell at all, rights not taken off): logged, no record changed. Errors outside the run
// pass to the caller: a client record without `account` (LookupError) and a failed save (OsError),
// which forgets nothing either, so a second purge finds the records and tries again.
int stop_all(Config& cfg, bool purge = false);

}  // namespace kestrelink
