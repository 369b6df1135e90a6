#include "folders/folders.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/computer.h"
#include "common/config.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/lasting.h"
#include "util/text.h"

namespace kestrelink {

namespace {

[[noreturn]] void unsupported() {
    throw RuntimeError("общие папки в этой сборке пока не поддерживаются");
}

// The text of a record's value: a hand-edited file may hold anything, and the views must still
// answer. Missing or null gives `fallback`; a value of another kind its JSON text.
std::string text_of(const Json& record, const char* key, const char* fallback) {
    if (!record.is_object()) return fallback;
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return fallback;
    return it->is_string() ? it->get<std::string>() : json_text(*it);
}

// The map under `key`; an empty one when it is missing or no map.
const Json& map_of(const Json& data, const std::string& key) {
    static const Lasting<Json> none(Json::object());
    auto it = data.find(key);
    return it != data.end() && it->is_object() ? *it : none.get();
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

bool is_folder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

}  // namespace

Folders::Folders(Config& cfg) : cfg(cfg) {
    std::lock_guard hold(cfg.lock);
    for (const char* key : {"folders", "folder_clients"})
        if (!cfg.data.contains(key)) cfg.data[key] = Json::object();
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
                        {"exists", is_folder(path)},
                        {"clients", std::move(clients)}});
    }
    return list;
}

void Folders::loop(const Event& stop) {
    // Nothing can be shared yet, so there is nothing to reconcile with the system.
    stop.wait();
}

std::string Folders::add(const std::string&, const std::string&, const std::string&, bool) {
    unsupported();
}

void Folders::update(const std::string&, const Json&) {
    unsupported();
}

void Folders::remove(const std::string&) {
    unsupported();
}

// No folder can be opened yet, so no computer holds a grant to take away.
void Folders::revoke(const std::string&, const std::string&, const std::string&) {}

Json Folders::connect(const std::string&, const Json&) {
    unsupported();
}

Json Folders::disconnect(const std::string&, const Json&) {
    unsupported();
}

}  // namespace kestrelink
