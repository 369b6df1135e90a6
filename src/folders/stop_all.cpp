#include "folders/stop_all.h"

#include <string>

#include "common/config.h"
#include "common/folder_store.h"
#include "common/record_fields.h"
#include "folders/folder_util.h"
#include "folders/folders.h"
#include "platform/paths.h"
#include "util/log.h"
#include "util/psq.h"

namespace kestrelink {

namespace {

// Within a folder the share goes first: a marked share is gone when its revocation line runs, so
// that line acts on an adopted share only, while icacls takes the NTFS grant off either kind.
std::string purge_rights(const std::string& name, const FolderSettings& folder, const StoredClients& clients) {
    const std::string path = folder.path.value_or("");
    // Asked once, while the script is built: icacls on a folder that is gone would fail for nothing.
    const bool on_disk = !path.empty() && platform::paths().is_dir(path);
    std::string lines;
    for (const auto& [id, grant] : folder.grants) {
        const FolderClientRecord* record = find_client(clients, id);
        if (!record) continue;
        const std::string account = _psq(Folders::_full(required(record->account, "account")));
        lines += "if (Get-SmbShare -Name " + _psq(name) + " -ErrorAction SilentlyContinue) { " +
                 "Revoke-SmbShareAccess -Name " + _psq(name) + " -AccountName " + account +
                 " -Force -ErrorAction SilentlyContinue | Out-Null }\n";
        if (on_disk) lines += "& icacls.exe " + _psq(path) + " /remove:g " + account + " 2>&1 | Out-Null\n";
    }
    return lines;
}

std::string stop_script(const StoredFolders& folders, const StoredClients& clients, bool purge) {
    std::string script;
    for (const auto& [name, folder] : folders) {
        script += Folders::_ps_unshare(name);
        if (purge) script += purge_rights(name, folder, clients);
    }
    for (const StoredClient& c : clients) {
        const std::string account = required(c.record.account, "account");
        script += purge ? Folders::_ps_delete_account(account)
                        : "Disable-LocalUser -Name " + _psq(account) + " -ErrorAction SilentlyContinue\n";
    }
    return script + Folders::_ps_firewall(false);
}

}  // namespace

int stop_all(Config& cfg, bool purge) {
    FolderStore store(cfg);
    const StoredFolders folders = store.folders();
    const StoredClients clients = store.clients();
    const std::string script = stop_script(folders, clients, purge);
    try {
        ps_exec(script);
    } catch (const std::exception& e) {
        // Nothing is forgotten: the accounts and rights may still exist, and a second purge must
        // find them to try again.
        log_error("Папки при выключении раздачи: {}", e.what());
        return 1;
    }
    if (!purge || clients.empty()) return 0;
    store.drop_all_access();
    cfg.save();
    return 0;
}

}  // namespace kestrelink
