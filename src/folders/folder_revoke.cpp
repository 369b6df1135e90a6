// Taking access away again: one client from one folder, a whole folder off the network, and the
// accounts of clients that hold no grant any more.
#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/record_fields.h"
#include "folders/folder_place.h"
#include "folders/folder_util.h"
#include "folders/folders.h"
#include "platform/paths.h"
#include "util/errors.h"
#include "util/log.h"

namespace kestrelink {

namespace {

// Taking a folder back needs the rights on its place as it was opened (judged_place). Taking
// access away from a place that is gone opens nothing, while no user but an administrator may
// reach it, so a known caller is judged only while the place exists.
void check_taker(const platform::LocalUser* caller, const FolderSettings& folder) {
    const std::string place = judged_place(folder);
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
    if (caller) check_taker(*caller, *folder);
    if (!folder->has_grant(h)) return;
    const std::string account = record ? required(record->account, "account") : "";
    if (record) {
        try {
            // Held before the script runs, as the grant holds it: the path may be re-pointed meanwhile.
            const RecordedFolder held = folder->path ? _hold(name, *folder) : RecordedFolder{};
            ps_exec(_ps_revoke(name, _full(account)));
            _revoke_rights(name, held, {_full(account)});
        } catch (const std::exception& e) {
            // The rights stay in Windows, so the grant stays too: the client is still listed and
            // the owner can try again.
            log_error("Папка «{}»: доступ {} не снят: {}", name, account, e.what());
            throw;
        }
    }
    // Unsaved, the grant stays: the client is still listed, the owner learns of the failure, and
    // the next pass gives the client back the access its record keeps.
    store_.drop_grant(name, h);
    const std::string host = record ? record->host.value_or("") : "";
    log_info("Папка «{}»: {} {} ({})", name, host.empty() ? h : host, why, account);
    _drop_unused_accounts();
}

void Folders::remove(const std::string& name, const platform::LocalUser* caller) {
    std::lock_guard hold(lock_);
    const std::optional<FolderSettings> folder = store_.folder(name);
    if (!folder) throw ValidationError("нет такой папки");
    const StoredClients records = store_.clients();
    const std::string path = required(folder->path, "path");
    check_taker(caller, *folder);
    std::vector<std::string> accounts;
    std::string script;
    for (const auto& [id, grant] : folder->grants)
        if (const FolderClientRecord* record = find_client(records, id)) {
            accounts.push_back(_full(required(record->account, "account")));
            script += _ps_revoke(name, accounts.back());
        }
    script += _ps_unshare(name);
    const RecordedFolder held = _hold(name, *folder);
    ps_exec(script);
    _revoke_rights(name, held, accounts);
    // Unsaved, the folder stays configured and listed, the owner learns of the failure, and the
    // next pass shares it again as its record says.
    store_.drop_folder(name);
    state_.erase(name);
    _drop_unused_accounts();
    log_info("Папка «{}» ({}) убрана из сети", name, path);
    _firewall();
}

void Folders::_revoke_rights(const std::string& name, const RecordedFolder& held,
                             const std::vector<std::string>& accounts) {
    if (accounts.empty()) return;
    // Taken off whatever the path leads to now, they would come off a folder someone else chose.
    if (held.moved)
        log_warning("Папка «{}» ведёт теперь в другое место ({}): права {} на ней не сняты, снят только общий доступ",
                    name, held.now, fmt::join(accounts, ", "));
    if (!held.folder) return;
    for (const std::string& account : accounts)
        held.folder->revoke(account);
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
        try {
            store_.drop_client(id);
        } catch (const std::exception& e) {
            // Unsaved, the record stays, and the next call deletes the account again (a missing
            // one is no error) before its record goes.
            log_error("Учётная запись {}: запись о ней не удалена: {}", account, e.what());
        }
    }
}

}  // namespace kestrelink
