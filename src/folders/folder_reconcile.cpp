// The periodic pass that brings Windows back in line with the shared folders of the
// configuration, and the thread body that runs it.
#include <fmt/format.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/record_fields.h"
#include "folders/folder_place.h"
#include "folders/folder_util.h"
#include "folders/folders.h"
#include "platform/paths.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/lasting.h"
#include "util/log.h"
#include "util/psq.h"
#include "util/unicode_regex.h"

namespace kestrelink {

namespace {

constexpr std::chrono::seconds PASS_INTERVAL{600};

// What a folder script prints for a client whose local account is gone. Matched with its letter
// case: the marker is ours, not the user's.
const Regex& missing_marker() {
    static Lasting<Regex> re("MISSING:(\\w+)", false);
    return re.get();
}

// The share and, for every admitted client with a record, its right on the share again; a client
// whose account no longer exists prints its marker instead of failing the script.
std::string folder_script(const std::string& name, const std::string& path, const FolderSettings& settings,
                          const StoredClients& clients) {
    std::string script = Folders::_ps_share(name, path);
    for (const auto& [id, grant] : settings.grants) {
        const FolderClientRecord* record = find_client(clients, id);
        if (!record) continue;
        const std::string account = required(record->account, "account");
        script += "if (Get-LocalUser -Name " + _psq(account) + " -ErrorAction SilentlyContinue) {" +
                  Folders::_ps_grant(name, Folders::_full(account), settings.rights) + "} else { " +
                  _psq("MISSING:" + id) + " }\n";
    }
    return script;
}

// Switching sharing off disables the clients' accounts; every account that still holds a grant
// is enabled again, and one that is gone is passed over.
std::string enable_accounts_script(const std::vector<std::string>& accounts) {
    std::vector<std::string> literals;
    for (const std::string& account : accounts)
        literals.push_back(_psq(account));
    return fmt::format(
        "foreach ($a in @({})) {{ $u = Get-LocalUser -Name $a -ErrorAction SilentlyContinue; if ($u -and -not "
        "$u.Enabled) {{ Enable-LocalUser -Name $a }} }}",
        fmt::join(literals, ","));
}

}  // namespace

void Folders::reconcile() {
    std::lock_guard hold(lock_);
    const StoredFolders snapshot = store_.folders();
    const StoredClients clients_then = store_.clients();
    std::vector<std::string> moved;  // the folders that lead elsewhere, for one line per pass
    for (const auto& [name, settings] : snapshot) {
        const std::string path = required(settings.path, "path");
        if (!platform::paths().is_dir(path)) {
            state_.set(name, gone_state(path));
            continue;
        }
        const RecordedFolder held = _hold(name, settings);
        if (held.moved) {
            moved.push_back(fmt::format("«{}» ({})", name, path));
            continue;
        }
        const std::string script = folder_script(name, path, settings, clients_then);
        try {
            if (!held.folder) throw RuntimeError(gone_state(path));
            const std::string out = ps_exec(script);
            std::set<std::string> missing;
            for (const auto& groups : missing_marker().find_all(out)) {
                const std::string& id = groups[1];
                missing.insert(id);
                const FolderClientRecord* found = find_client(clients_then, id);
                const FolderClientRecord record = found ? *found : FolderClientRecord{};
                store_.drop_grant(name, id);
                log_warning("Папка «{}»: учётной записи {} нет — доступ {} снят", name, record.account.value_or(""),
                            record.host.value_or(""));
                _drop_unused_accounts();
            }
            // The folder's rights through the folder held since the check, for the accounts that
            // are there.
            for (const auto& [id, grant] : settings.grants) {
                const FolderClientRecord* record = find_client(clients_then, id);
                if (record && !missing.count(id))
                    held.folder->grant(_full(required(record->account, "account")), settings.rights == "change");
            }
            const std::optional<std::string> before = state_.get(name);
            if (before && !before->empty()) log_info("Папка «{}» снова в сети", name);
            state_.set(name, "");
        } catch (const std::exception& e) {
            // One line when a failure first shows, and again only when its text changes.
            if (state_.get(name) != std::string(e.what())) log_error("Папка «{}»: {}", name, e.what());
            state_.set(name, e.what());
        }
    }

    if (!moved.empty()) log_warning("Папки ведут теперь в другое место и не раздаются: {}", fmt::join(moved, ", "));

    std::set<std::string> seen;
    std::vector<std::string> accounts;
    for (const auto& [name, settings] : snapshot)
        for (const auto& [id, grant] : settings.grants) {
            if (!seen.insert(id).second) continue;
            if (const FolderClientRecord* record = find_client(clients_then, id))
                accounts.push_back(required(record->account, "account"));
        }
    if (!accounts.empty()) {
        try {
            ps_exec(enable_accounts_script(accounts));
        } catch (const std::exception& e) {
            log_error("Учётные записи папок: {}", e.what());
        }
    }
    _firewall();
}

void Folders::loop(const Event& stop) {
    while (true) {
        try {
            reconcile();
        } catch (const std::exception& e) {
            log_error("Папки: {}", e.what());
        }
        if (stop.wait(PASS_INTERVAL)) return;
    }
}

}  // namespace kestrelink
