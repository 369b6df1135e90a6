#include "folders/folders.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "common/computer.h"
#include "common/config.h"
#include "folders/folder_place.h"
#include "folders/folder_records.h"
#include "folders/folder_util.h"
#include "platform/paths.h"
#include "util/clock.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/ip.h"
#include "util/lasting.h"
#include "util/log.h"
#include "util/text.h"
#include "util/time_text.h"
#include "util/unicode_regex.h"

namespace kestrelink {

namespace {

constexpr size_t KEY_MIN = 20;
constexpr size_t HOST_CUT = 40;
constexpr size_t DESCRIPTION_CUT = 48;
constexpr size_t ACCOUNT_ID_LENGTH = 10;
// Windows account names hold at most 20 characters: the prefix and all 16 digits of a ClientId.
constexpr size_t ACCOUNT_ID_MAX = 16;

constexpr const char* NO_KEY = "нет ключа клиента";
constexpr const char* NOT_OFFERED = "такой папки здесь нет в сети";

// A request value as text: whatever counts as false (missing, null, false, 0, "", [], {}) is the
// empty text, any other value that is no text its compact JSON.
std::string request_text(const Json& d, const char* key) {
    const Json v = json_member(d, key);
    return truthy(v) ? json_text(v) : std::string();
}

// The requesting computer's name as the records and the account's description show it: letters
// and digits of any script, "_", ".", "-" and blanks.
std::string clean_host(const std::string& typed, const std::string& ip) {
    static Lasting<Regex> other(R"([^\w.\- ])", false);
    std::string host = cp_left(other.get().replace_all(typed, ""), HOST_CUT);
    return host.empty() ? ip : host;
}

struct Listed {
    std::string key;  // the share name lower-cased
    std::string name;
    const Json* settings;
};

// The caller holds the configuration's lock.
std::vector<Listed> in_view_order(const Json& folders) {
    std::vector<Listed> list;
    for (auto it = folders.begin(); it != folders.end(); ++it)
        list.push_back({lower(it.key()), it.key(), &*it});
    // UTF-8 compared byte by byte is code point order, so Latin names come before Cyrillic ones.
    std::stable_sort(list.begin(), list.end(), [](const Listed& a, const Listed& b) { return a.key < b.key; });
    return list;
}

// A new client's account: ACCOUNT_PREFIX and the first digits of its ClientId, 10 of them, or
// more while another record holds that name. The first 10 travel in clear in every SMB logon, so
// a client whose id was made to share them with an admitted one's must get an account of its own,
// never that client's (its password, its grants, and the deletion that its own departure
// brings). Windows compares account names without regard to case. Distinct ids differ within
// their 16 digits, so only a record edited by hand can hold every name; that is refused.
std::string free_account(const Json& records, const std::string& h) {
    std::set<std::string> held;
    for (const auto& [id, record] : records.items())
        held.insert(lower(text_of(record, "account", "")));
    for (size_t n = ACCOUNT_ID_LENGTH; n <= std::min(h.size(), ACCOUNT_ID_MAX); ++n) {
        const std::string account = ACCOUNT_PREFIX + h.substr(0, n);
        if (!held.count(lower(account))) return account;
    }
    throw RuntimeError("имя учётной записи для этого компьютера уже занято другим компьютером");
}

}  // namespace

Folders::Folders(Config& cfg) : cfg(cfg) {
    bool placed = false;
    {
        std::lock_guard hold(cfg.lock);
        for (const char* key : {"folders", "folder_clients"})
            if (!cfg.data.contains(key)) cfg.data[key] = Json::object();
        Json& map = cfg.data["folders"];
        if (map.is_object())
            for (Json& settings : map) {
                const std::string path = text_of(settings, "path", "");
                if (!settings.is_object() || path.empty() || settings.contains(FINAL_PATH)) continue;
                settings[FINAL_PATH] = final_place(path);
                placed = true;
            }
    }
    if (!placed) return;
    // Unsaved, the place would be taken afresh at the next start, wherever the path leads then.
    try {
        cfg.save();
    } catch (const std::exception& e) {
        log_error("Папки: {}", e.what());
    }
}

Json& Folders::folders() {
    return cfg.data["folders"];
}

Json& Folders::clients() {
    return cfg.data["folder_clients"];
}

std::string Folders::_full(const std::string& account) {
    return computer_name() + "\\" + account;
}

Json Folders::public_list() {
    std::lock_guard hold(cfg.lock);
    Json list = Json::array();
    for (const Listed& f : in_view_order(map_of(cfg.data, "folders"))) {
        const std::optional<std::string> checked = state.get(f.name);
        if (checked && !checked->empty()) continue;
        list.push_back({{"name", f.name},
                        {"rights", text_of(*f.settings, "rights", "change")},
                        {"need_code", !text_of(*f.settings, "code", "").empty()}});
    }
    return list;
}

Json Folders::status() {
    std::lock_guard hold(cfg.lock);
    const Json& records = map_of(cfg.data, "folder_clients");
    Json list = Json::array();
    for (const Listed& f : in_view_order(map_of(cfg.data, "folders"))) {
        Json clients = Json::array();
        for (const auto& [id, grant] : map_of(*f.settings, "grants").items()) {
            const Json& record = map_of(records, id);
            clients.push_back({{"id", id},
                               {"host", text_of(record, "host", "?")},
                               {"ip", text_of(record, "ip", "")},
                               {"since", text_of(grant, "t", "")},
                               {"seen", text_of(record, "seen", "")},
                               {"account", text_of(record, "account", "")}});
        }
        const std::string path = text_of(*f.settings, "path", "");
        const std::optional<std::string> checked = state.get(f.name);
        list.push_back({{"name", f.name},
                        {"path", path},
                        {"rights", text_of(*f.settings, "rights", "change")},
                        {"code", text_of(*f.settings, "code", "")},
                        {"state", checked ? Json(*checked) : Json(nullptr)},
                        {"exists", platform::paths().is_dir(path)},
                        {"clients", std::move(clients)}});
    }
    return list;
}

bool Folders::_in_place(const std::string& name, const Json& settings) {
    const std::string path = required_text(settings, "path");
    if (!platform::paths().is_dir(path)) return true;
    const std::string now = final_place(path);
    const std::string recorded = text_of(settings, FINAL_PATH, "");
    if (recorded.empty()) {
        // The caller holds `lock`, so the record it read is still the live one.
        std::lock_guard hold_cfg(cfg.lock);
        folders()[name][FINAL_PATH] = now;
    } else if (!same_place(now, recorded)) {
        state.set(name, moved_state(path));
        return false;
    }
    return true;
}

void Folders::_check_rate(const std::string& ip) {
    if (fails.exhausted(source_key(ip))) throw PermissionError("слишком много неверных кодов — подождите 15 минут");
}

// A body that is no object has no values: request_text reads every one of them as empty.
Json Folders::connect(const std::string& ip, const Json& d) {
    const std::string name = request_text(d, "share");
    const std::string key = request_text(d, "client_key");
    const std::string host = clean_host(request_text(d, "client_host"), ip);
    // Before the lock: a request without a key never waits for another computer's script.
    if (cp_length(key) < KEY_MIN) throw ValidationError(NO_KEY);

    std::lock_guard hold(lock);
    _check_rate(ip);
    const std::string h = key_hash(key);
    Json folder, record;
    {
        std::lock_guard hold_cfg(cfg.lock);
        const Json& map = map_of(cfg.data, "folders");
        const auto found = map.find(name);
        if (found == map.end()) throw NotFoundError(NOT_OFFERED);
        folder = *found;
        if (const Json* r = client_record(map_of(cfg.data, "folder_clients"), h)) record = *r;
    }
    // Told as it is, whatever the last check found: the peer may hold a grant there already.
    if (!_in_place(name, folder)) throw PermissionError(MOVED_REFUSAL);
    const std::optional<std::string> checked = state.get(name);
    if (checked && !checked->empty()) throw NotFoundError(NOT_OFFERED);
    const std::string code = text_of(folder, "code", "");
    // A client that holds a grant was admitted once: it is not asked again, whatever it sends.
    if (!code.empty() && !map_of(folder, "grants").contains(h) &&
        _code_digits(request_text(d, "code")) != _code_digits(code)) {
        fails.attempt(source_key(ip), true);
        log_warning("Папка «{}»: неверный код от {} ({})", name, host, ip);
        throw PermissionError("неверный код доступа");
    }
    const std::string path = required_text(folder, "path");
    const std::string rights = text_of(folder, "rights", "change");
    std::string account;
    if (record.is_null()) {
        std::lock_guard hold_cfg(cfg.lock);
        account = free_account(map_of(cfg.data, "folder_clients"), h);
    } else {
        account = required_text(record, "account");
    }
    const std::string password = new_password();
    // The share comes before the grant, so a share that has gone is made again first.
    ps_exec(_ps_account(account, cp_left("Kestrelink: папки для " + host, DESCRIPTION_CUT)) + _ps_share(name, path) +
                _ps_grant(name, path, _full(account), rights),
            {{"KL_FOLDER_PW", password}});

    bool first = false;
    {
        std::lock_guard hold_cfg(cfg.lock);
        const std::string now = local_minute_text(clock().wall_now());
        if (record.is_null()) record = Json{{"account", account}};
        record["host"] = host;
        record["ip"] = ip;
        record["seen"] = now;
        Json& records = clients();
        if (!records.is_object()) records = Json::object();
        records[h] = record;
        Json& grants = folders()[name]["grants"];
        if (!grants.is_object()) grants = Json::object();
        first = !grants.contains(h);
        // A reconnect keeps the time of the first admission.
        if (first) grants[h] = Json{{"t", now}};
    }
    cfg.save();
    log_info("Папка «{}»: {} {} ({}), {}", name, host, first ? "подключил" : "переподключил", ip, account);
    return Json{{"ok", true},           {"share", name},   {"computer", computer_name()}, {"user", _full(account)},
                {"password", password}, {"rights", rights}};
}

Json Folders::disconnect(const std::string&, const Json& d) {
    const std::string key = request_text(d, "client_key");
    if (cp_length(key) < KEY_MIN) throw ValidationError(NO_KEY);
    give_back(request_text(d, "share"), key_hash(key), "отключил папку у себя");
    return Json{{"ok", true}};
}

}  // namespace kestrelink
