// Taking access away again: one client from one folder, a whole folder off the network, and the
// accounts of clients that hold no grant any more.
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "common/config.h"
#include "folders/folder_place.h"
#include "folders/folder_records.h"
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
void check_taker(const platform::LocalUser* caller, const Json& folder, const std::string& path) {
    std::string place = text_of(folder, FINAL_PATH, "");
    if (place.empty()) place = final_place(path);
    if (caller && !platform::paths().is_dir(place)) return;
    Folders::_check_caller(caller, place, text_of(folder, "rights", "change"));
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
    std::lock_guard hold(lock);
    Json folder, record;
    {
        std::lock_guard hold_cfg(cfg.lock);
        const Json& map = map_of(cfg.data, "folders");
        if (!map.contains(name)) return;
        folder = map[name];
        if (const Json* r = client_record(map_of(cfg.data, "folder_clients"), h)) record = *r;
    }
    const std::string path = text_of(folder, "path", "");
    if (caller) check_taker(*caller, folder, path);
    if (!map_of(folder, "grants").contains(h)) return;
    const std::string account = record.is_null() ? "" : required_text(record, "account");
    if (!record.is_null()) {
        try {
            ps_exec(_ps_revoke(name, path, _full(account)));
        } catch (const std::exception& e) {
            // The rights stay in Windows, so the grant stays too: the client is still listed and
            // the owner can try again.
            log_error("Папка «{}»: доступ {} не снят: {}", name, account, e.what());
            throw;
        }
    }
    {
        std::lock_guard hold_cfg(cfg.lock);
        folders()[name]["grants"].erase(h);
    }
    const std::string host = text_of(record, "host", "");
    log_info("Папка «{}»: {} {} ({})", name, host.empty() ? h : host, why, account);
    _drop_unused_accounts();
    cfg.save();
}

void Folders::remove(const std::string& name, const platform::LocalUser* caller) {
    std::lock_guard hold(lock);
    Json folder, records;
    {
        std::lock_guard hold_cfg(cfg.lock);
        const Json& map = map_of(cfg.data, "folders");
        if (!map.contains(name)) throw ValidationError("нет такой папки");
        folder = map[name];
        records = map_of(cfg.data, "folder_clients");
    }
    const std::string path = required_text(folder, "path");
    check_taker(caller, folder, path);
    std::string script;
    for (const auto& [id, grant] : map_of(folder, "grants").items())
        if (const Json* record = client_record(records, id))
            script += _ps_revoke(name, path, _full(required_text(*record, "account")));
    script += _ps_unshare(name);
    ps_exec(script);
    {
        std::lock_guard hold_cfg(cfg.lock);
        folders().erase(name);
    }
    state.erase(name);
    _drop_unused_accounts();
    cfg.save();
    log_info("Папка «{}» ({}) убрана из сети", name, path);
    _firewall();
}

void Folders::_drop_unused_accounts() {
    std::lock_guard hold(lock);
    std::vector<std::pair<std::string, std::string>> unused;  // ClientId, account
    {
        std::lock_guard hold_cfg(cfg.lock);
        std::set<std::string> granted;
        for (const auto& [name, folder] : map_of(cfg.data, "folders").items())
            for (const auto& [id, grant] : map_of(folder, "grants").items())
                granted.insert(id);
        for (const auto& [id, record] : map_of(cfg.data, "folder_clients").items())
            if (!granted.count(id)) unused.emplace_back(id, required_text(record, "account"));
    }
    for (const auto& [id, account] : unused) {
        try {
            ps_exec(_ps_delete_account(account));
        } catch (const std::exception& e) {
            // The record stays: it is the only trace of an account that nothing else would delete.
            log_error("Учётная запись {} не удалена: {}", account, e.what());
            continue;
        }
        log_info("Учётная запись {} удалена: доступа к папкам у неё больше нет", account);
        std::lock_guard hold_cfg(cfg.lock);
        clients().erase(id);
    }
}

}  // namespace kestrelink
