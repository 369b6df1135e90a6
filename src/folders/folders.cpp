#include "folders/folders.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "common/computer.h"
#include "common/folder_connect.h"
#include "common/folder_entries.h"
#include "common/record_fields.h"
#include "folders/folder_place.h"
#include "folders/folder_util.h"
#include "platform/paths.h"
#include "util/clock.h"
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

// The requesting computer's name as the records and the account's description show it: letters
// and digits of any script, "_", ".", "-" and blanks.
std::string clean_host(const std::string& typed, const std::string& ip) {
    static Lasting<Regex> other(R"([^\w.\- ])", false);
    std::string host = cp_left(other.get().replace_all(typed, ""), HOST_CUT);
    return host.empty() ? ip : host;
}

StoredFolders in_view_order(StoredFolders folders) {
    // UTF-8 compared byte by byte is code point order, so Latin names come before Cyrillic ones.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto& a, const auto& b) { return lower(a.first) < lower(b.first); });
    return folders;
}

// A new client's account: ACCOUNT_PREFIX and the first digits of its ClientId, 10 of them, or
// more while another record holds that name. The first 10 travel in clear in every SMB logon, so
// a client whose id was made to share them with an admitted one's must get an account of its own,
// never that client's (its password, its grants, and the deletion that its own departure
// brings). Windows compares account names without regard to case. Distinct ids differ within
// their 16 digits, so only a record edited by hand can hold every name; that is refused.
std::string free_account(const StoredClients& records, const std::string& h) {
    std::set<std::string> held;
    for (const StoredClient& c : records)
        held.insert(lower(c.record.account.value_or("")));
    for (size_t n = ACCOUNT_ID_LENGTH; n <= std::min(h.size(), ACCOUNT_ID_MAX); ++n) {
        const std::string account = ACCOUNT_PREFIX + h.substr(0, n);
        if (!held.count(lower(account))) return account;
    }
    throw RuntimeError("имя учётной записи для этого компьютера уже занято другим компьютером");
}

}  // namespace

Folders::Folders(Config& cfg) : store_(cfg) {
    // Places that cannot be saved are not kept: each hold takes them afresh by the same rule,
    // until one is saved.
    try {
        store_.prepare(own_place);
    } catch (const std::exception& e) {
        log_error("Папки: {}", e.what());
    }
}

std::string Folders::_full(const std::string& account) {
    return computer_name() + "\\" + account;
}

Json Folders::public_list() {
    Json list = Json::array();
    for (const auto& [name, settings] : in_view_order(store_.folders())) {
        const std::optional<std::string> checked = state_.get(name);
        if (checked && !checked->empty()) continue;
        list.push_back(
            to_json(RemoteFolderEntry{.name = name, .rights = settings.rights, .need_code = !settings.code.empty()}));
    }
    return list;
}

std::vector<SharedFolderEntry> Folders::entries() {
    const StoredClients records = store_.clients();
    std::vector<SharedFolderEntry> list;
    for (const auto& [name, settings] : in_view_order(store_.folders())) {
        SharedFolderEntry entry{.name = name,
                                .path = settings.path.value_or(""),
                                .rights = settings.rights,
                                .code = settings.code,
                                .state = state_.get(name)};
        entry.exists = platform::paths().is_dir(entry.path);
        for (const auto& [id, grant] : settings.grants) {
            const FolderClientRecord* found = find_client(records, id);
            const FolderClientRecord record = found ? *found : FolderClientRecord{};
            entry.clients.push_back({.id = id,
                                     .host = record.host.value_or("?"),
                                     .ip = record.ip.value_or(""),
                                     .since = grant.t,
                                     .seen = record.seen.value_or(""),
                                     .account = record.account.value_or("")});
        }
        list.push_back(std::move(entry));
    }
    return list;
}

Json Folders::status() {
    return list_json(entries());
}

RecordedFolder Folders::_hold(const std::string& name, const FolderSettings& settings) {
    RecordedFolder held = hold_recorded(settings);
    // The caller holds `lock_`, so the record it read is still the live one. A place that cannot
    // be saved is not kept, and the operation goes on with the folder held: the next hold takes
    // the place again by the same rule.
    if (!held.adopted.empty()) {
        try {
            store_.change(name, {.final_path = held.adopted});
        } catch (const std::exception& e) {
            log_error("Папка «{}»: место папки не сохранено: {}", name, e.what());
        }
    }
    if (held.moved) state_.set(name, moved_state(*settings.path));
    return held;
}

void Folders::_check_rate(const std::string& ip) {
    if (fails_.exhausted(source_key(ip))) throw PermissionError("слишком много неверных кодов — подождите 15 минут");
}

// A body that is no object has no values: the request reads every one of them as empty.
Json Folders::connect(const std::string& ip, const Json& d) {
    const FolderConnectRequest request = d.get<FolderConnectRequest>();
    const std::string& name = request.share;
    const std::string host = clean_host(request.client_host, ip);
    // Before the lock: a request without a key never waits for another computer's script.
    if (cp_length(request.client_key) < KEY_MIN) throw ValidationError(NO_KEY);

    std::lock_guard hold(lock_);
    _check_rate(ip);
    const std::string h = key_hash(request.client_key);
    const std::optional<FolderSettings> folder = store_.folder(name);
    if (!folder) throw NotFoundError(NOT_OFFERED);
    const std::optional<FolderClientRecord> record = store_.client(h);
    // Told as it is, whatever the last check found: the peer may hold a grant there already.
    const RecordedFolder held = _hold(name, *folder);
    if (held.moved) throw PermissionError(MOVED_REFUSAL);
    const std::optional<std::string> checked = state_.get(name);
    if (checked && !checked->empty()) throw NotFoundError(NOT_OFFERED);
    // A client that holds a grant was admitted once: it is not asked again, whatever it sends.
    if (!folder->code.empty() && !folder->has_grant(h) && _code_digits(request.code) != _code_digits(folder->code)) {
        fails_.attempt(source_key(ip), true);
        log_warning("Папка «{}»: неверный код от {} ({})", name, host, ip);
        throw PermissionError("неверный код доступа");
    }
    const std::string path = required(folder->path, "path");
    const std::string& rights = folder->rights;
    const std::string account = record ? required(record->account, "account") : free_account(store_.clients(), h);
    if (!held.folder) throw RuntimeError(gone_state(path));
    const std::string password = new_password();
    // The share comes before the grant, so a share that has gone is made again first. The
    // folder's rights land on the folder held since the check, however long PowerShell took.
    ps_exec(_ps_account(account, cp_left("Kestrelink: папки для " + host, DESCRIPTION_CUT)) + _ps_share(name, path) +
                _ps_grant(name, _full(account), rights),
            {{"KL_FOLDER_PW", password}});
    held.folder->grant(_full(account), rights == "change");

    // Saved or not kept: then no one learns the password the account was given, and the same
    // client's next connect takes the same account name (free_account) and gives it a new one.
    const bool first = store_.admit(name, h, account, host, ip, local_minute_text(clock().wall_now()));
    log_info("Папка «{}»: {} {} ({}), {}", name, host, first ? "подключил" : "переподключил", ip, account);
    return to_json(FolderConnectReply{
        .share = name, .computer = computer_name(), .user = _full(account), .password = password, .rights = rights});
}

Json Folders::disconnect(const std::string&, const Json& d) {
    const FolderDisconnectRequest request = d.get<FolderDisconnectRequest>();
    if (cp_length(request.client_key) < KEY_MIN) throw ValidationError(NO_KEY);
    give_back(request.share, key_hash(request.client_key), "отключил папку у себя");
    return Json{{"ok", true}};
}

}  // namespace kestrelink
