/*
 * Turns folder entries, adapters and paths into the texts the cards and dialogs show, without
 * touching a widget. Health is judged from the same fields as the third row of a card, so the
 * picture and the explanation agree. A separate function reduces the data to one string that can
 * be compared.
 */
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

// The leading slash is set aside and put back, so a rooted path that resolves to nothing gives
// "/", and a relative one gives ".".
std::string posix_normpath(std::string_view path) {
    const bool rooted = !path.empty() && path.front() == '/';
    const std::string rest = platform::joined_segments(platform::resolved_segments(path, '/', rooted), '/');
    if (rooted) return "/" + rest;
    return rest.empty() ? "." : rest;
}

// Rebuilds the value with object keys in sorted order at every depth: {"b":1,"a":2} becomes
// {"a":2,"b":1}. Arrays keep their order, so a reordered list still counts as different. The map
// holds pointers into `v`, which outlives it.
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
    // Rights without a known label are shown as the raw word rather than hidden.
    return (label.empty() ? rights : label) +
           (has_code ? " · код доступа:" : " · без кода: подключит любой, кто видит этот компьютер");
}

// `state` has three meanings: unset is not checked yet, empty is no fault, and any text is the
// fault itself. It must be tested for presence before it is read.
bool folder_healthy(const SharedFolderEntry& f) {
    return f.state && f.state->empty() && f.exists;
}

// The order matters: an unchecked folder is reported as such before `exists` is consulted, and a
// missing folder outranks the state text. This function and `folder_healthy` must change together.
FolderRow3 folder_row3(const SharedFolderEntry& f) {
    if (!f.state) return {false, "служба ещё не проверила папку…", MUTED};
    if (!f.exists) return {false, "папки на диске нет — переименована или удалена?", RED};
    if (!f.state->empty()) return {false, *f.state, RED};
    return {true, "", INK};
}

std::string address_block(const std::string& name, const std::vector<AdapterEntry>& adapters) {
    std::string out;
    for (const AdapterEntry& a : adapters) {
        for (const AdapterAddress& address : a.addresses) {
            // The break goes before every line but the first, so the block has no trailing empty
            // line. An adapter with two addresses gives two lines with the same label.
            if (!out.empty()) out += "\n";
            out += pad_right("\\\\" + address.ip + "\\" + name, UNC_WIDTH) + "  " + adapter_label(a);
        }
    }
    return out;
}

std::string client_line(const FolderClientEntry& c) {
    std::string line = "  🖥 " + c.host + "  (" + c.ip + ") — с " + c.since;
    // The last visit is left out when it is unknown or equals the first, where it would only
    // repeat the date.
    if (!c.seen.empty() && c.seen != c.since) line += ", последний раз " + c.seen;
    return line;
}

std::string announce_text(const std::string& name, const std::optional<ServiceStatus>& status) {
    std::string code;
    // The status, its folder list or the entry may be absent. The code then stays empty and its
    // paragraph is dropped, so the text never claims that the folder has no code.
    if (status && status->folders) {
        for (const SharedFolderEntry& f : *status->folders) {
            if (f.name == name) {
                code = f.code.value_or("");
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
    // `no_status` is part of the array, so having no status gives a different string from a status
    // with the same empty data.
    return json_dump(sorted_keys(Json::array({own, mounts, states, ips, no_status})));
}

}  // namespace kestrelink::gui
