// Opening a folder of this computer to the network, and changing the code and rights of an open
// one.
#include <algorithm>
#include <mutex>
#include <vector>

#include "common/record_fields.h"
#include "folders/folder_place.h"
#include "folders/folder_util.h"
#include "folders/folders.h"
#include "platform/path_segments.h"
#include "platform/paths.h"
#include "util/clock.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/log.h"
#include "util/psq.h"
#include "util/text.h"
#include "util/time_text.h"

namespace kestrelink {

namespace {

const FolderRights* rights_entry(const std::string& rights) {
    auto it = std::find_if(RIGHTS.begin(), RIGHTS.end(), [&](const FolderRights& r) { return r.key == rights; });
    return it == RIGHTS.end() ? nullptr : &*it;
}

std::string label_of(const std::string& rights) {
    return std::string(rights_entry(rights)->label);
}

// The folder's own name: its last component; a root has none.
std::string last_component(const std::string& path) {
    const std::string p = platform::without_trailing_separators(path);
    const size_t cut = p.find_last_of("\\/");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

}  // namespace

// The service could open any folder itself; it opens one only for a caller who could reach the
// folder that way without it. `path` is the folder's place: no link on the way is left to re-point.
void Folders::_check_caller(const platform::LocalUser* caller, const std::string& path, const std::string& rights) {
    if (caller && (caller->is_admin() || caller->may(path, rights == "change"))) return;
    throw PermissionError("нет прав на эту папку");
}

std::string Folders::add(const std::string& path_text, const std::string& name_text, const std::string& rights,
                         bool use_code, const platform::LocalUser* caller) {
    std::string typed = strip(path_text);
    const size_t first = typed.find_first_not_of('"');
    typed = first == std::string::npos ? "" : typed.substr(first, typed.find_last_not_of('"') - first + 1);
    // The absolute form of nothing would be the service's own current folder.
    if (typed.empty()) throw ValidationError("укажите папку");
    platform::Paths& paths = platform::paths();
    const std::string path = paths.absolute(typed);
    if (!paths.is_dir(path)) throw ValidationError("папки «" + path + "» нет");
    if (paths.is_network(path))
        throw ValidationError("сетевую папку раздать нельзя — выберите папку на дисках этого компьютера");
    std::string wanted = name_text;
    if (wanted.empty()) wanted = last_component(path);
    // A drive's root is named by its letter.
    if (wanted.empty()) wanted = cp_left(path, 1);
    const std::string name = clean_share_name(wanted);
    if (name.empty()) throw ValidationError("укажите имя папки в сети");
    if (!rights_entry(rights)) throw ValidationError("права — read или change");
    const std::string place = final_place(path);
    _check_caller(caller, place, rights);

    std::lock_guard hold(lock_);
    {
        const std::string folded_name = lower(name);
        const std::string folded_path = paths.comparable(path);
        for (const auto& [other, settings] : store_.folders()) {
            const std::string other_path = settings.path.value_or("");
            if (lower(other) == folded_name)
                throw ValidationError("имя «" + name + "» уже занято папкой " + other_path);
            if (paths.comparable(other_path) == folded_path)
                throw ValidationError("эта папка уже в сети под именем «" + other + "»");
        }
    }
    const bool adopted = _check_name(name, place);
    // A link planted since the caller's check would lead the share to another folder.
    if (!same_place(final_place(path), place)) throw ValidationError(moved_state(path));
    ps_exec(_ps_share(name, path));
    try {
        store_.put_folder(name, {.path = path,
                                 .rights = rights,
                                 .code = use_code ? new_code() : "",
                                 .created = local_minute_text(clock().wall_now()),
                                 .final_path = place});
    } catch (...) {
        // Not recorded, a share made here would stay behind, and opening the folder again would
        // take it for one made by hand. An adopted share was there before and stays.
        if (!adopted) {
            try {
                ps_exec(_ps_unshare(name));
            } catch (const std::exception& e) {
                log_error("Папка «{}»: общий доступ не снят: {}", name, e.what());
            }
        }
        throw;
    }
    if (adopted)
        log_info(
            "Папка {} уже была открыта в сеть средствами Windows как «{}» — Kestrelink работает с этим общим "
            "ресурсом, его прежние права не меняет",
            path, name);
    state_.set(name, "");
    log_info("Папка {} открыта в сеть как «{}» ({}, {})", path, name, label_of(rights),
             use_code ? "по коду" : "без кода");
    _firewall();
    return name;
}

// Windows keeps a share's path as whoever made it wrote it, so the texts themselves say nothing.
bool Folders::_check_name(const std::string& name, const std::string& place) {
    const std::string shown = strip(ps_exec(ps_lines({
        "$s = Get-SmbShare -Name " + _psq(name) + " -ErrorAction SilentlyContinue",
        "if ($s) { $s.Path }",
    })));
    if (shown.empty()) return false;
    if (!same_place(final_place(shown), place))
        throw ValidationError("имя «" + name + "» в Windows уже занято общим доступом к другой папке (" + shown +
                              ") — укажите другое имя в сети");
    return true;
}

void Folders::update(const std::string& name, const Json& ch, const platform::LocalUser* caller) {
    std::lock_guard hold(lock_);
    auto has = [&](const char* key) { return ch.is_object() && ch.contains(key); };
    const std::optional<FolderSettings> found = store_.folder(name);
    if (!found) throw ValidationError("нет такой папки");
    const std::string path = found->path.value_or("");
    std::string rights = found->rights;
    // Rights that are refused later are no rights the folder will have.
    const Json asked = has("rights") ? ch["rights"] : Json();
    const bool valid = asked.is_string() && rights_entry(asked.get<std::string>());
    if (valid) rights = asked.get<std::string>();
    _check_caller(caller, judged_place(*found), rights);
    const bool new_rights = truthy(asked) && !(asked.is_string() && asked.get<std::string>() == found->rights);
    // New rights land on the folder that was opened, held from here on. Where the path leads
    // elsewhere now, every client's grant would move to the new place: refused before anything
    // changes, and the record keeps its place.
    RecordedFolder held;
    if (new_rights && valid && found->path) {
        held = _hold(name, *found);
        if (held.moved) throw ValidationError(moved_refusal(path, held, *found));
    }
    // The rights `given` to every admitted client: on the share, and on the folder held.
    const auto give = [&](const std::string& given) {
        const StoredClients records = store_.clients();
        std::string script;
        std::vector<std::string> accounts;
        for (const auto& [id, grant] : found->grants) {
            const FolderClientRecord* record = find_client(records, id);
            if (!record) continue;
            accounts.push_back(_full(required(record->account, "account")));
            script += _ps_grant(name, accounts.back(), given);
        }
        if (script.empty()) return;
        if (!held.folder) throw ValidationError(gone_state(path));
        ps_exec(script);
        for (const std::string& account : accounts)
            held.folder->grant(account, given == "change");
    };
    FolderChange change;
    bool fresh_code = false;
    if (has("use_code")) {
        if (!truthy(ch["use_code"]))
            change.code = "";
        else if (found->code.empty())
            change.code = new_code();
    }
    if (has("new_code") && truthy(ch["new_code"])) {
        change.code = new_code();
        fresh_code = true;
    }
    // What changed before a failure takes effect at once, so it is saved before the error goes
    // up: a new code must not be lost with the next restart.
    try {
        if (new_rights) {
            if (!valid) throw ValidationError("права — read или change");
            give(rights);
            change.rights = rights;
        }
    } catch (...) {
        store_.change(name, change);
        if (fresh_code) log_info("Папка «{}»: новый код доступа", name);
        throw;
    }
    try {
        store_.change(name, change);
    } catch (...) {
        // Unsaved, the new rights are not the folder's: its clients get back those its record
        // keeps, rather than keep more than the owner is shown until the next pass.
        if (change.rights) {
            try {
                give(found->rights);
            } catch (const std::exception& e) {
                log_error("Папка «{}»: прежние права не возвращены: {}", name, e.what());
            }
        }
        throw;
    }
    if (fresh_code) log_info("Папка «{}»: новый код доступа", name);
    if (change.rights) log_info("Папка «{}»: {}", name, label_of(rights));
}

}  // namespace kestrelink
