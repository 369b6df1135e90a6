#include "folders/stop_all.h"

#include <string>
#include <utility>
#include <vector>

#include "common/folder_store.h"
#include "common/record_fields.h"
#include "folders/folder_place.h"
#include "folders/folder_util.h"
#include "folders/folders.h"
#include "util/log.h"
#include "util/psq.h"

namespace kestrelink {

namespace {

// The folders' rights to take off, each through its folder held since the script was built.
struct HeldRights {
    std::string name{};
    RecordedFolder folder{};
    std::vector<std::string> accounts{};
};

// What stop_all runs: one script, and with purge the folders' rights before it.
struct Plan {
    std::string script;
    std::vector<HeldRights> rights;
};

// Within a folder the share goes first: a marked share is gone when its revocation line runs, so
// that line acts on an adopted share only. The NTFS rights of either kind go through the folder,
// held here, once the record says it is that folder (hold_recorded); a folder that is gone has
// none left.
std::string purge_share_rights(const std::string& name, const FolderSettings& folder, const StoredClients& clients,
                               std::vector<HeldRights>& rights) {
    HeldRights held{name};
    std::string lines;
    for (const auto& [id, grant] : folder.grants) {
        const FolderClientRecord* record = find_client(clients, id);
        if (!record) continue;
        held.accounts.push_back(Folders::_full(required(record->account, "account")));
        lines += "if (Get-SmbShare -Name " + _psq(name) + " -ErrorAction SilentlyContinue) { " +
                 "Revoke-SmbShareAccess -Name " + _psq(name) + " -AccountName " + _psq(held.accounts.back()) +
                 " -Force -ErrorAction SilentlyContinue | Out-Null }\n";
    }
    if (!held.accounts.empty() && folder.path) {
        held.folder = hold_recorded(folder);
        rights.push_back(std::move(held));
    }
    return lines;
}

Plan stop_plan(const StoredFolders& folders, const StoredClients& clients, bool purge) {
    Plan plan;
    for (const auto& [name, folder] : folders) {
        plan.script += Folders::_ps_unshare(name);
        if (purge) plan.script += purge_share_rights(name, folder, clients, plan.rights);
    }
    for (const StoredClient& c : clients) {
        const std::string account = required(c.record.account, "account");
        plan.script += purge ? Folders::_ps_delete_account(account)
                             : "Disable-LocalUser -Name " + _psq(account) + " -ErrorAction SilentlyContinue\n";
    }
    plan.script += Folders::_ps_firewall(false);
    return plan;
}

}  // namespace

int stop_all(Config& cfg, bool purge) {
    FolderStore store(cfg);
    const StoredFolders folders = store.folders();
    const StoredClients clients = store.clients();
    const Plan plan = stop_plan(folders, clients, purge);
    try {
        // Before the script: an account it deletes has no name left to take its rights off by.
        for (const HeldRights& r : plan.rights)
            Folders::_revoke_rights(r.name, r.folder, r.accounts);
        ps_exec(plan.script);
    } catch (const std::exception& e) {
        // Nothing is forgotten: the accounts and rights may still exist, and a second purge must
        // find them to try again.
        log_error("Папки при выключении раздачи: {}", e.what());
        return 1;
    }
    if (!purge || clients.empty()) return 0;
    store.drop_all_access();
    return 0;
}

}  // namespace kestrelink
