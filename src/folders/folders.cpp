#include "folders/folders.h"

#include <algorithm>

#include "common/computer.h"
#include "common/config.h"
#include "folders/folder_records.h"
#include "platform/paths.h"
#include "util/errors.h"
#include "util/text.h"

namespace kestrelink {

namespace {

[[noreturn]] void unsupported() {
    throw RuntimeError("общие папки в этой сборке пока не поддерживаются");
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
                        {"exists", platform::paths().is_dir(path)},
                        {"clients", std::move(clients)}});
    }
    return list;
}

Json Folders::connect(const std::string&, const Json&) {
    unsupported();
}

Json Folders::disconnect(const std::string&, const Json&) {
    unsupported();
}

}  // namespace kestrelink
