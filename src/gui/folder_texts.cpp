#include "gui/folder_texts.h"

#include <map>

#include "folders/folder_util.h"
#include "gui/folder_common.h"
#include "gui/look.h"
#include "platform/path_segments.h"
#include "platform/windows_path.h"
#include "util/conversions.h"
#include "util/text.h"

namespace kestrelink::gui {

namespace {

constexpr size_t UNC_WIDTH = 34;

std::string posix_normpath(std::string_view path) {
    const bool rooted = !path.empty() && path.front() == '/';
    const std::string rest = platform::joined_segments(platform::resolved_segments(path, '/', rooted), '/');
    if (rooted) return "/" + rest;
    return rest.empty() ? "." : rest;
}

Json sorted_keys(const Json& v) {
    if (v.is_array()) {
        Json out = Json::array();
        for (const Json& e : v)
            out.push_back(sorted_keys(e));
        return out;
    }
    if (!v.is_object()) return v;
    std::map<std::string, const Json*> keys;
    for (auto it = v.begin(); it != v.end(); ++it)
        keys[it.key()] = &it.value();
    Json out = Json::object();
    for (const auto& [k, e] : keys)
        out[k] = sorted_keys(*e);
    return out;
}

}  // namespace

std::string chosen_folder_path(std::string_view path, bool windows) {
    if (path.empty()) return "";
    return windows ? platform::windows_normpath(path) : posix_normpath(path);
}

std::string proposed_share_name(std::string_view path) {
    size_t end = path.size();
    while (end > 0 && (path[end - 1] == '\\' || path[end - 1] == '/'))
        --end;
    const size_t start = path.substr(0, end).find_last_of("\\/");
    std::string_view last = path.substr(start == std::string_view::npos ? 0 : start + 1,
                                        end - (start == std::string_view::npos ? 0 : start + 1));
    if (last.empty()) last = path.substr(0, 1);
    return clean_share_name(last);
}

std::string access_text(const std::string& rights, bool has_code) {
    const std::string label = rights_label(rights);
    return (label.empty() ? rights : label) +
           (has_code ? " · код доступа:" : " · без кода: подключит любой, кто видит этот компьютер");
}

bool folder_healthy(const Json& f) {
    const Json state = json_member(f, "state");
    return state.is_string() && state.get<std::string>().empty() && truthy(json_member(f, "exists"));
}

FolderRow3 folder_row3(const Json& f) {
    const Json state = json_member(f, "state");
    if (state.is_null()) return {false, "служба ещё не проверила папку…", MUTED};
    if (!truthy(json_member(f, "exists"))) return {false, "папки на диске нет — переименована или удалена?", RED};
    const std::string text = json_text(state);
    if (!text.empty()) return {false, text, RED};
    return {true, "", INK};
}

std::string address_block(const std::string& name, const Json& adapters) {
    std::string out;
    if (!adapters.is_array()) return out;
    for (const Json& a : adapters) {
        const Json addresses = json_member(a, "addresses");
        if (!addresses.is_array()) continue;
        for (const Json& ip : addresses) {
            if (!out.empty()) out += "\n";
            out += pad_right("\\\\" + field(ip, "ip") + "\\" + name, UNC_WIDTH) + "  " + adapter_label(a);
        }
    }
    return out;
}

std::string client_line(const Json& c) {
    const std::string since = json_text(json_member(c, "since"));
    std::string line =
        "  🖥 " + json_text(json_member(c, "host")) + "  (" + json_text(json_member(c, "ip")) + ") — с " + since;
    const std::string seen = json_text(json_member(c, "seen"));
    if (!seen.empty() && seen != since) line += ", последний раз " + seen;
    return line;
}

std::string announce_text(const std::string& name, const Json& status) {
    std::string code;
    const Json folders = json_member(status, "folders");
    if (folders.is_array()) {
        for (const Json& f : folders) {
            if (json_member(f, "name") == Json(name)) {
                code = field(f, "code");
                break;
            }
        }
    }
    std::string text =
        "Папка «" + name + "» открыта в сеть.\n\nНа другом компьютере: Kestrelink → «Найти в сети» → «Подключить».";
    if (!code.empty()) text += "\n\nКод доступа: " + code + "\nОн же — на карточке папки, кнопка «Копировать код».";
    return text;
}

std::string folders_signature(const Json& own, const Json& mounts, const Json& states, const Json& ips,
                              bool no_status) {
    return json_dump(sorted_keys(Json::array({own, mounts, states, ips, no_status})));
}

}  // namespace kestrelink::gui
