#pragma once
// Switching the sharing of folders off: the program's SMB shares, the hidden client accounts and
// the folders' firewall rule go, while the folders stay configured.
namespace kestrelink {

class Config;

// 0 when the folder script ran, 1 when it failed (logged, never raised). With `purge` the
// clients' accounts and rights are taken away for good and their grants forgotten.
int stop_all(Config& cfg, bool purge = false);

}  // namespace kestrelink
