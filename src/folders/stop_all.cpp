#include "folders/stop_all.h"

#include <mutex>
#include <string>

#include "common/config.h"
#include "folders/folder_records.h"
#include "folders/folder_util.h"
#include "folders/folders.h"
#include "platform/paths.h"
#include "util/log.h"
#include "util/psq.h"

namespace kestrelink {

namespace {

// Within a folder the share goes first: a marked share is gone when its revocation line runs, so
// that line acts on an adopted share only, while icacls takes the NTFS grant off either kind.
std::string purge_rights(const std::string& name, const Json& folder, const Json& clients) {
    const std::string path = text_of(folder, "path", "");
    // Asked once, while the script is built: icacls on a folder that is gone would fail for nothing.
    const bool on_disk = !path.empty() && platform::paths().is_dir(path);
    std::string lines;
    for (const auto& [id, grant] : map_of(folder, "grants").items()) {
        const Json* record = client_record(clients, id);
        if (!record) continue;
        const std::string account = _psq(Folders::_full(required_text(*record, "account")));
        lines += "if (Get-SmbShare -Name " + _psq(name) + " -ErrorAction SilentlyContinue) { " +
                 "Revoke-SmbShareAccess -Name " + _psq(name) + " -AccountName " + account +
                 " -Force -ErrorAction SilentlyContinue | Out-Null }\n";
        if (on_disk) lines += "& icacls.exe " + _psq(path) + " /remove:g " + account + " 2>&1 | Out-Null\n";
    }
    return lines;
}

std::string stop_script(const Json& folders, const Json& clients, bool purge) {
    std::string script;
    for (const auto& [name, folder] : folders.items()) {
        script += Folders::_ps_unshare(name);
        if (purge) script += purge_rights(name, folder, clients);
    }
    for (const auto& [id, record] : clients.items()) {
        const std::string account = required_text(record, "account");
        script += purge ? Folders::_ps_delete_account(account)
                        : "Disable-LocalUser -Name " + _psq(account) + " -ErrorAction SilentlyContinue\n";
    }
    return script + Folders::_ps_firewall(false);
}

}  // namespace

int stop_all(Config& cfg, bool purge) {
    // Only this thread uses the configuration here: the maps are read without its lock.
    const Json folders = map_of(cfg.data, "folders");
    const Json clients = map_of(cfg.data, "folder_clients");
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
    {
        std::lock_guard hold(cfg.lock);
        if (auto all = cfg.data.find("folders"); all != cfg.data.end() && all->is_object())
            for (auto& [name, folder] : all->items())
                if (folder.is_object()) folder["grants"] = Json::object();
        cfg.data["folder_clients"] = Json::object();
    }
    cfg.save();
    return 0;
}

}  // namespace kestrelink
