#include "folders/mounts.h"

#include <optional>
#include <utility>

#include "common/computer.h"
#include "common/folder_connect.h"
#include "common/folder_mount.h"
#include "common/gui_settings.h"
#include "common/record_fields.h"
#include "folders/drives.h"
#include "platform/drives.h"
#include "platform/http_client.h"
#include "util/clock.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/http_client.h"
#include "util/log.h"
#include "util/random.h"
#include "util/sha.h"
#include "util/text.h"
#include "util/time_text.h"

namespace kestrelink {

namespace {

using namespace std::chrono_literals;

constexpr auto NOTICE_TIMEOUT = 30s;
// The replies are a few hundred bytes; an error page is cut here too.
constexpr size_t MAX_REPLY = 64 * 1024;
// A whole exchange, so a peer that trickles a byte now and then cannot hold a worker for ever.
constexpr int DEADLINE_FACTOR = 2;

// The "error" text of an error reply; "" when the body holds none.
std::string error_of(const std::string& body) {
    try {
        return field_text(json_parse(body), "error");
    } catch (const ValidationError&) {
        return "";
    }
}

// " z: " -> "Z": colons and blanks off both ends, upper case, the first character.
std::string normal_letter(const std::string& typed) {
    auto edge = [](char32_t c) { return c == U':' || is_space(c); };
    std::u32string s = to_u32(decode_utf8_lossy(typed));
    while (!s.empty() && edge(s.front()))
        s.erase(s.begin());
    while (!s.empty() && edge(s.back()))
        s.pop_back();
    return cp_left(upper(from_u32(s)), 1);
}

// The MountEntry under `letter`, copied out of the record; none when there is none.
std::optional<Json> entry_of(GuiSettings& gui, const std::string& letter) {
    return gui.with([&](const Json& d) -> std::optional<Json> {
        const Json e = json_member(json_member(d, "mounts"), letter);
        if (!e.is_object()) return std::nullopt;
        return e;
    });
}

// The key for the computer a ServerEntry or a MountEntry names. The host_id comes first: it stays
// the same on all of the computer's addresses, where the one account this user has there is used.
std::string key_for(GuiSettings& gui, const Json& record) {
    std::string identity = field_text(record, "host_id");
    if (identity.empty()) identity = field_text(record, "ip");
    return folder_key(client_key(gui), identity);
}

Json ok_reply() {
    return Json{{"ok", true}};
}

}  // namespace

Json _post(const std::string& ip, long long panel, const std::string& path, const Json& obj,
           std::chrono::seconds timeout) {
    HttpRequest request;
    request.url = "http://" + ip + ":" + std::to_string(panel) + path;
    request.headers = {{"Content-Type", "application/json"}};
    request.timeout = clock().scaled(timeout);
    request.deadline = clock().scaled(DEADLINE_FACTOR * timeout);
    request.max_size = MAX_REPLY;
    request.follow_redirects = false;
    const HttpReply reply = platform::http_client().post(request, json_dump(obj, {.ascii = true}));
    if (reply.status >= 200 && reply.status <= 299) return json_parse(reply.body);
    std::string text = error_of(reply.body);
    if (text.empty() && reply.status == 404) text = OLD_VERSION_TEXT;
    if (text.empty()) throw HttpStatusError(reply.status, reply.reason, request.url);
    // The other computer's own words: the connect dialog's box and the log show them as sent.
    throw RuntimeError(one_line(text));
}

std::string client_key(GuiSettings& gui) {
    return gui.with([](Json& d) {
        const Json key = json_member(d, "client_key");
        if (key.is_string() && !key.get<std::string>().empty()) return key.get<std::string>();
        std::string made = base64url_encode(random_bytes(24));
        d["client_key"] = made;
        return made;
    });
}

std::string folder_key(const std::string& client_key, const std::string& identity) {
    constexpr size_t KEY_BYTES = 24;
    return base64url_encode(hmac_sha256(client_key, "folders " + identity).substr(0, KEY_BYTES));
}

Json mount(GuiSettings& gui, const Json& server, const Json& folder, const std::string& code, const std::string& letter,
           bool persistent) {
    const std::string l = normal_letter(letter);
    if (l.empty()) throw ValidationError("укажите букву диска");
    const std::string ip = required_text(server, "ip");
    const long long panel = panel_of(server);

    const auto [in_use, state] = drive_state(l);
    if (state != "none") throw RuntimeError("буква " + l + ": уже занята (" + one_line(in_use) + ")");

    const FolderConnectRequest request{.share = required_text(folder, "name"),
                                       .code = code,
                                       .client_key = key_for(gui, server),
                                       .client_host = computer_name()};
    const FolderConnectReply reply =
        _post(ip, panel, "/api/folders/connect", to_json(request)).get<FolderConnectReply>();
    const std::string& user = reply.user;
    const std::string& password = reply.password;
    const std::string& share = reply.share;
    const std::string unc = "\\\\" + ip + "\\" + share;

    // Only the address that answered: a host_id is what a computer claims of itself, so another
    // address's drives keep the logon that their own computer gave them.
    save_credential(ip, user, password);
    const std::string host_id = field_text(server, "host_id");

    const uint32_t r = platform::drives().add_connection({platform::kResourceTypeDisk, l + ":", unc}, password, user,
                                                         persistent ? platform::kConnectUpdateProfile : 0);
    if (r != 0) throw RuntimeError("Windows не подключил " + one_line(unc) + ": " + _wnet_error(r));

    const MountEntry entry{.letter = l,
                           .ip = ip,
                           .panel = panel,
                           .host = loose_text(server, "host").value_or(ip),
                           .host_id = host_id,
                           .share = share,
                           .unc = unc,
                           .rights = reply.rights,
                           .user = user,
                           .persistent = persistent,
                           .t = local_minute_text(clock().wall_now())};
    gui.with([&](Json& d) {
        if (!d["mounts"].is_object()) d["mounts"] = Json::object();
        d["mounts"][l] = to_json(entry);
    });
    log_info("Папка {} подключена как {}: ({})", unc, l, user);
    return to_json(MountResult{.letter = l, .unc = unc, .note = elevated_split_token() ? ELEVATED_NOTE : ""});
}

Json remount(GuiSettings& gui, const std::string& letter) {
    const auto entry = entry_of(gui, letter);
    if (!entry) throw RuntimeError("нет такой папки");
    const std::string unc = field_text(*entry, "unc");
    // Whatever Windows holds under the letter goes first, a remembered connection included.
    platform::drives().cancel_connection(letter + ":", platform::kConnectUpdateProfile, true);
    const uint32_t r =
        platform::drives().add_connection({platform::kResourceTypeDisk, letter + ":", unc}, std::nullopt, std::nullopt,
                                          persistent_of(*entry) ? platform::kConnectUpdateProfile : 0);
    // The share is the name the other computer gave: the box quotes it on its one line.
    if (r != 0) throw RuntimeError(one_line(unc) + ": " + _wnet_error(r));
    return ok_reply();
}

Json unmount(GuiSettings& gui, const std::string& letter, bool tell_server, bool cancel) {
    const auto entry = entry_of(gui, letter);
    if (cancel) {
        const uint32_t r = platform::drives().cancel_connection(letter + ":", platform::kConnectUpdateProfile, true);
        if (r != 0 && r != platform::kErrorNotConnected)
            throw RuntimeError("не отключил " + letter + ": " + _wnet_error(r));
    }
    if (!entry) return ok_reply();

    const std::string ip = field_text(*entry, "ip");
    const bool still_used = gui.with([&](Json& d) {
        const auto mounts = d.find("mounts");
        if (mounts == d.end() || !mounts->is_object()) return false;
        mounts->erase(letter);
        for (const auto& [key, e] : mounts->items())
            if (loose_text(e, "ip") == ip) return true;
        return false;
    });
    if (!still_used) delete_credential(ip);
    log_info("Папка {} ({}:) отключена", field_text(*entry, "unc"), letter);

    if (tell_server) {
        try {
            const FolderDisconnectRequest gone{.share = field_text(*entry, "share"),
                                               .client_key = key_for(gui, *entry)};
            _post(ip, panel_of(*entry), "/api/folders/disconnect", to_json(gone), NOTICE_TIMEOUT);
        } catch (const std::exception& e) {
            log_info("Компьютер с папкой не узнал об отключении: {}", e.what());
        } catch (...) {
            log_info("Компьютер с папкой не узнал об отключении: {}", "неизвестная ошибка");
        }
    }
    return ok_reply();
}

}  // namespace kestrelink
