// Taking access away again: one client from one folder, a whole folder off the network, and the
// accounts of clients that hold no grant any more.
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "common/config.h"
#include "common/record_fields.h"
#include "folders/folder_place.h"
#include "folders/folder_util.h"
#include "folders/folders.h"
#include "platform/paths.h"
#include "util/errors.h"
#include "util/log.h"

namespace kestrelink {

namespace {

// Taking a folder back needs the rights on its place as it was opened or last changed (a record
// that keeps none: where its `path` leads now): a path that leads elsewhere since then neither
// locks its owner out nor lets in the owner of the new place. Taking access away from a place
// that is gone opens nothing, while no user but an administrator may reach it, so a known caller
// is judged only while the place exists.
void check_taker(const platform::LocalUser* caller, const FolderSettings& folder, const std::string& path) {
    std::string place = folder.final_path.value_or("");
    if (place.empty()) place = final_place(path);
    if (caller && !platform::paths().is_dir(place)) return;
    Folders::_check_caller(caller, place, folder.rights);
}

}  // namespace

void Folders::give_back(const std::string& name, const std::string& h, const std::string& why) {
    _revoke(name, h, why, std::nullopt);
}

void Folders::revoke(const std::string& name, const std::string& h, const platform::LocalUser* caller) {
    _revoke(name, h, "отключён", caller);
}

void Folders::_revoke(const std::string& name, const std::string& h, const std::string& why,
                      std::optional<const platform::LocalUser*> caller) {
    std::lock_guard hold(lock_);
    const std::optional<FolderSettings> folder = store_.folder(name);
    if (!folder) return;
    const std::optional<FolderClientRecord> record = store_.client(h);
    const std::string path = folder->path.value_or("");
    if (caller) check_taker(*caller, *folder, path);
    if (!folder->has_grant(h)) return;
    const std::string account = record ? required(record->account, "account") : "";
    if (record) {
        try {
            ps_exec(_ps_revoke(name, path, _full(account)));
        } catch (const std::exception& e) {
            // The rights stay in Windows, so the grant stays too: the client is still listed and
            // the owner can try again.
            log_error("Папка «{}»: доступ {} не снят: {}", name, account, e.what());
            throw;
        }
    }
    store_.drop_grant(name, h);
    const std::string host = record ? record->host.value_or("") : "";
    log_info("Папка «{}»: {} {} ({})", name, host.empty() ? h : host, why, account);
    _drop_unused_accounts();
    cfg_.save();
}

void Folders::remove(const std::string& name, const platform::LocalUser* caller) {
    std::lock_guard hold(lock_);
    const std::optional<FolderSettings> folder = store_.folder(name);
    if (!folder) throw ValidationError("нет такой папки");
    const StoredClients records = store_.clients();
    const std::string path = required(folder->path, "path");
    check_taker(caller, *folder, path);
    std::string script;
    for (const auto& [id, grant] : folder->grants)
        if (const FolderClientRecord* record = find_client(records, id))
            script += _ps_revoke(name, path, _full(required(record->account, "account")));
    script += _ps_unshare(name);
    ps_exec(script);
    store_.drop_folder(name);
    state_.erase(name);
    _drop_unused_accounts();
    cfg_.save();
    log_info("Папка «{}» ({}) убрана из сети", name, path);
    _firewall();
}

void Folders::_drop_unused_accounts() {
    std::lock_guard hold(lock_);
    std::vector<std::pair<std::string, std::string>> unused;  // ClientId, account
    std::set<std::string> granted;
    for (const auto& [name, folder] : store_.folders())
        for (const auto& [id, grant] : folder.grants)
            granted.insert(id);
    for (const StoredClient& c : store_.clients())
        if (!granted.count(c.id)) unused.emplace_back(c.id, required(c.record.account, "account"));
    for (const auto& [id, account] : unused) {
        try {
            ps_exec(_ps_delete_account(account));
        } catch (const std::exception& e) {
            // The record stays: it is the only trace of an account that nothing else would delete.
            log_error("Учётная запись {} не удалена: {}", account, e.what());
            continue;
        }
        log_info("Учётная запись {} удалена: доступа к папкам у неё больше нет", account);
        store_.drop_client(id);
    }
}

}  // namespace kestrelink
