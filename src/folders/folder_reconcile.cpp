// The periodic pass that brings Windows back in line with the shared folders of the
// configuration, and the thread body that runs it.
#include <mutex>
#include <set>

#include "common/config.h"
#include "folders/folder_place.h"
#include "folders/folder_records.h"
#include "folders/folder_util.h"
#include "folders/folders.h"
#include "platform/paths.h"
#include "util/clock.h"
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

// The share and, for every admitted client with a record, its rights again; a client whose
// account no longer exists prints its marker instead of failing the script.
std::string folder_script(const std::string& name, const std::string& path, const Json& settings, const Json& clients) {
    const std::string rights = text_of(settings, "rights", "change");
    std::string script = Folders::_ps_share(name, path);
    for (const auto& [id, grant] : map_of(settings, "grants").items()) {
        const Json* record = client_record(clients, id);
        if (!record) continue;
        const std::string account = required_text(*record, "account");
        script += "if (Get-LocalUser -Name " + _psq(account) + " -ErrorAction SilentlyContinue) {" +
                  Folders::_ps_grant(name, path, Folders::_full(account), rights) + "} else { " +
                  _psq("MISSING:" + id) + " }\n";
    }
    return script;
}

// Switching sharing off disables the clients' accounts; every account that still holds a grant
// is enabled again, and one that is gone is passed over.
std::string enable_accounts_script(const std::vector<std::string>& accounts) {
    std::string list;
    for (const std::string& account : accounts)
        list += (list.empty() ? "" : ",") + _psq(account);
    return "foreach ($a in @(" + list +
           ")) { $u = Get-LocalUser -Name $a -ErrorAction SilentlyContinue; if ($u -and -not $u.Enabled) { "
           "Enable-LocalUser -Name $a } }";
}

}  // namespace

void Folders::reconcile() {
    std::lock_guard hold(lock);
    Json snapshot, clients_then;
    {
        std::lock_guard hold_cfg(cfg.lock);
        snapshot = map_of(cfg.data, "folders");
        clients_then = map_of(cfg.data, "folder_clients");
    }
    std::string moved;  // the folders that lead elsewhere, for one line per pass
    for (const auto& [name, settings] : snapshot.items()) {
        const std::string path = required_text(settings, "path");
        if (!platform::paths().is_dir(path)) {
            state.set(name, "папки " + path + " нет");
            continue;
        }
        if (!_in_place(name, settings)) {
            moved += (moved.empty() ? "«" : ", «") + name + "» (" + path + ")";
            continue;
        }
        const std::string script = folder_script(name, path, settings, clients_then);
        try {
            const std::string out = ps_exec(script);
            for (const auto& groups : missing_marker().find_all(out)) {
                const std::string& id = groups[1];
                const Json& record = map_of(clients_then, id);
                log_warning("Папка «{}»: учётной записи {} нет — доступ {} снят", name, text_of(record, "account", ""),
                            text_of(record, "host", ""));
                {
                    std::lock_guard hold_cfg(cfg.lock);
                    Json& live = folders();
                    if (live.is_object() && live.contains(name) && live[name].is_object() &&
                        live[name].contains("grants") && live[name]["grants"].is_object())
                        live[name]["grants"].erase(id);
                }
                _drop_unused_accounts();
                cfg.save();
            }
            const std::optional<std::string> before = state.get(name);
            if (before && !before->empty()) log_info("Папка «{}» снова в сети", name);
            state.set(name, "");
        } catch (const std::exception& e) {
            // One line when a failure first shows, and again only when its text changes.
            if (state.get(name) != std::string(e.what())) log_error("Папка «{}»: {}", name, e.what());
            state.set(name, e.what());
        }
    }

    if (!moved.empty()) log_warning("Папки ведут теперь в другое место и не раздаются: {}", moved);

    std::set<std::string> seen;
    std::vector<std::string> accounts;
    for (const auto& [name, settings] : snapshot.items())
        for (const auto& [id, grant] : map_of(settings, "grants").items()) {
            if (!seen.insert(id).second) continue;
            if (const Json* record = client_record(clients_then, id))
                accounts.push_back(required_text(*record, "account"));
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
