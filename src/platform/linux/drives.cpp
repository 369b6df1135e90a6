// The credential store and the drive letters of this platform: one JSON file per user stands in
// for the Credential Manager and the WNet connections, so the window's connect, reconnect and
// disconnect run end to end here. KESTRELINK_DRIVES names the file, else it is drives.json in the
// window's folder (Kestrelink under LOCALAPPDATA, else under the home folder):
//
//   {"local": ["C"],
//    "connections": {"Z": {"unc": "\\\\10.0.0.5\\Фото", "user": "PC\\klc_1", "persistent": true,
//                          "state": "connected"}},
//    "credentials": {"10.0.0.5": {"user": "PC\\klc_1", "comment": "..."}},
//    "fail": {"add_connection": 1326}}
//
// A password is never written: only whether one was given decides anything. Windows' rules that
// the window's texts answer are kept: a letter that is local or taken gives 85, a second user
// name for a computer that already has a connection gives 1219, a connection without user and
// password needs a stored credential for the address (else 1326), cancelling a letter without
// connection gives 2250, deleting a credential that is not stored gives 1168. A "fail" entry makes that call answer its
// number and change nothing. A missing file is a computer with drive C: and nothing else; a file that cannot be read or
// written makes every call fail with kErrorInternalError and is never overwritten.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/linux/fd.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/json.h"
#include "util/lasting.h"
#include "util/text.h"

namespace kestrelink::platform {

namespace {

std::string state_file() {
    std::string path = env_text("KESTRELINK_DRIVES");
    if (!path.empty()) return path;
    const std::string local = env_text("LOCALAPPDATA");
    return (local.empty() ? home_dir() : local) + "/Kestrelink/drives.json";
}

// A failure of the state file itself.
struct Broken {};

Json fresh_state() {
    return Json{{"local", Json::array({"C"})}, {"connections", Json::object()}, {"credentials", Json::object()}};
}

Json read_state(const std::string& path) {
    std::string text;
    try {
        text = read_file(path);
    } catch (const OsError& e) {
        if (e.code == ENOENT) return fresh_state();
        throw Broken{};
    }
    Json state;
    try {
        state = json_parse(text, true);
    } catch (const ValidationError&) {
        throw Broken{};
    }
    if (!state.is_object()) throw Broken{};
    for (const char* key : {"connections", "credentials"})
        if (!state.contains(key) || !state[key].is_object()) state[key] = Json::object();
    if (!state.contains("local") || !state["local"].is_array()) state["local"] = Json::array();
    return state;
}

// The number a "fail" entry forces on `call`; 0 when none.
uint32_t forced(const Json& state, const char* call) {
    const Json code = json_member(json_member(state, "fail"), call);
    return code.is_number_unsigned() ? code.get<uint32_t>() : 0;
}

// "Z:" (either case) -> "Z"; "" for anything that names no drive.
std::string letter_of(const std::string& local_name) {
    if (local_name.size() != 2 || local_name[1] != ':') return "";
    const char c = local_name[0];
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
    if (c >= 'A' && c <= 'Z') return std::string(1, c);
    return "";
}

// The computer of "\\host\share", lower-cased as names compare; "" for no such path.
std::string host_of(const std::string& unc) {
    if (!unc.starts_with("\\\\")) return "";
    const size_t slash = unc.find('\\', 2);
    if (slash == std::string::npos || slash == 2 || slash + 1 >= unc.size()) return "";
    return lower(unc.substr(2, slash - 2));
}

// The text under `key`; "" when it holds none.
std::string text_at(const Json& holder, const char* key) {
    const Json v = json_member(holder, key);
    return v.is_string() ? v.get<std::string>() : "";
}

bool is_local(const Json& state, const std::string& letter) {
    for (const Json& l : state["local"])
        if (l.is_string() && upper(l.get<std::string>()) == letter) return true;
    return false;
}

// The file locked against other writers (threads and processes alike) from read to rename.
class Change {
public:
    Change() : path_(state_file()) {
        try {
            make_parent_folder(path_);
        } catch (const OsError&) {
            throw Broken{};
        }
        const std::string lock = path_ + ".lock";
        lock_.reset(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!lock_.valid() || ::flock(lock_.get(), LOCK_EX) != 0) throw Broken{};
        state = read_state(path_);
    }

    void save() const {
        try {
            write_file_atomic(path_, json_dump(state, {.indent = 1}), {.owner_only = true});
        } catch (const OsError&) {
            throw Broken{};
        }
    }

    Json state;

private:
    std::string path_;
    Fd lock_;
};

// Runs `fn` on the state and answers its number; kErrorInternalError when the file fails.
template <typename F>
uint32_t guarded(F&& fn) {
    try {
        return fn();
    } catch (const Broken&) {
        return kErrorInternalError;
    }
}

// Windows' own messages (in the language of a Russian Windows) for the numbers that the calls
// above answer and the window explains. The C library's texts for the same numbers mean other
// things altogether.
const std::map<uint32_t, std::string>& messages() {
    static const Lasting<std::map<uint32_t, std::string>> table(std::map<uint32_t, std::string>{
        {0, "Операция успешно завершена."},
        {kErrorAccessDenied, "Отказано в доступе."},
        {kErrorBadNetpath, "Не найден сетевой путь."},
        {kErrorBadNetName, "Не найдено сетевое имя."},
        {kErrorAlreadyAssigned, "Имя локального устройства уже используется."},
        {kErrorInvalidPassword, "Сетевой пароль указан неверно."},
        {87, "Параметр задан неверно."},
        {kErrorMoreData, "Имеются дополнительные данные."},
        {kErrorNotFound, "Элемент не найден."},
        {kErrorBadDevice, "Указано неверное имя устройства."},
        {kErrorConnectionUnavail, "Устройство сейчас не подключено, но его подключение запомнено."},
        {kErrorSessionCredentialConflict,
         "Множественное подключение к серверу или к общим ресурсам одним пользователем с использованием более "
         "одного имени пользователя не разрешено. Отключите все предыдущие подключения к серверу или общим "
         "ресурсам и повторите попытку."},
        {kErrorNoLogonServers, "Сейчас нет серверов входа в сеть, способных обработать запрос на вход."},
        {kErrorLogonFailure, "Неверное имя пользователя или пароль."},
        {kErrorInternalError, "Внутренняя ошибка."},
        {kErrorLogonTypeNotGranted,
         "Вход в систему не произведен: выбранный режим входа для данного пользователя на этом компьютере не "
         "предусмотрен."},
        {kNerrBadUsername, "Указано недопустимое имя пользователя или группы."},
        {kErrorNotConnected, "Это сетевое подключение не существует."},
    });
    return table.get();
}

class StateFileDrives : public Drives {
public:
    uint32_t cred_write(const Credential& c) override {
        return guarded([&]() -> uint32_t {
            Change change;
            if (const uint32_t code = forced(change.state, "cred_write")) return code;
            change.state["credentials"][c.target] = Json{{"user", c.user}, {"comment", c.comment}};
            change.save();
            return 0;
        });
    }

    uint32_t cred_delete(const std::string& target, uint32_t) override {
        return guarded([&]() -> uint32_t {
            Change change;
            if (const uint32_t code = forced(change.state, "cred_delete")) return code;
            if (!change.state["credentials"].contains(target)) return kErrorNotFound;
            change.state["credentials"].erase(target);
            change.save();
            return 0;
        });
    }

    uint32_t get_connection(const std::string& local_name, std::string& remote, size_t capacity) override {
        return guarded([&]() -> uint32_t {
            const Json state = read_state(state_file());
            if (const uint32_t code = forced(state, "get_connection")) return code;
            const std::string letter = letter_of(local_name);
            if (letter.empty()) return kErrorBadDevice;
            const Json c = json_member(state["connections"], letter);
            if (!c.is_object()) return kErrorNotConnected;
            const std::string unc = text_at(c, "unc");
            if (utf16le(unc).size() / 2 + 1 > capacity) return kErrorMoreData;
            remote = unc;
            return json_member(c, "state") == "connected" ? 0 : kErrorConnectionUnavail;
        });
    }

    uint32_t add_connection(const NetResource& r, const std::optional<std::string>& password,
                            const std::optional<std::string>& user, uint32_t flags) override {
        return guarded([&]() -> uint32_t {
            Change change;
            Json& state = change.state;
            if (const uint32_t code = forced(state, "add_connection")) return code;
            const std::string letter = letter_of(r.local_name);
            if (letter.empty()) return kErrorBadDevice;
            if (is_local(state, letter) || state["connections"].contains(letter)) return kErrorAlreadyAssigned;
            const std::string host = host_of(r.remote_name);
            if (host.empty()) return kErrorBadNetName;
            std::string who;
            if (user) {
                who = *user;
            } else {
                const Json stored = json_member(state["credentials"], host);
                if (!stored.is_object() && !password) return kErrorLogonFailure;
                who = text_at(stored, "user");
            }
            for (const auto& [other, c] : state["connections"].items()) {
                if (json_member(c, "state") != "connected" || host_of(text_at(c, "unc")) != host) continue;
                if (lower(text_at(c, "user")) != lower(who)) return kErrorSessionCredentialConflict;
            }
            state["connections"][letter] = Json{{"unc", r.remote_name},
                                                {"user", who},
                                                {"persistent", (flags & kConnectUpdateProfile) != 0},
                                                {"state", "connected"}};
            change.save();
            return 0;
        });
    }

    uint32_t cancel_connection(const std::string& name, uint32_t flags, bool) override {
        return guarded([&]() -> uint32_t {
            Change change;
            Json& connections = change.state["connections"];
            if (const uint32_t code = forced(change.state, "cancel_connection")) return code;
            const std::string letter = letter_of(name);
            if (letter.empty() || !connections.contains(letter)) return kErrorNotConnected;
            // Without the profile flag a remembered drive stays remembered, only its link goes.
            if ((flags & kConnectUpdateProfile) == 0 && json_member(connections[letter], "persistent") == true)
                connections[letter]["state"] = "unavailable";
            else
                connections.erase(letter);
            change.save();
            return 0;
        });
    }

    uint32_t logical_drives() override {
        try {
            const Json state = read_state(state_file());
            if (forced(state, "logical_drives")) return 0;
            uint32_t mask = 0;
            auto add = [&mask](const std::string& letter) {
                if (letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'Z') mask |= 1u << (letter[0] - 'A');
            };
            for (const Json& l : state["local"])
                if (l.is_string()) add(upper(l.get<std::string>()));
            for (const auto& [letter, c] : state["connections"].items())
                if (json_member(c, "state") == "connected") add(letter);
            return mask;
        } catch (const Broken&) {
            return 0;
        }
    }

    std::string error_text(uint32_t code) override {
        const auto it = messages().find(code);
        return it == messages().end() ? "" : it->second;
    }
};

}  // namespace

Drives& native_drives() {
    static Lasting<StateFileDrives> d;
    return d.get();
}

}  // namespace kestrelink::platform
