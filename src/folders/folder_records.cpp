/*
 * Reads JSON records by key without changing them; client_record builds on map_of and
 * required_text on text_of, so each pair treats odd values alike.
 */
#include "folders/folder_records.h"

#include "util/errors.h"
#include "util/lasting.h"

namespace kestrelink {

std::string text_of(const Json& record, const char* key, const char* fallback) {
    if (!record.is_object()) return fallback;
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return fallback;
    return it->is_string() ? it->get<std::string>() : json_text(*it);
}

const Json& map_of(const Json& data, const std::string& key) {
    // Handed out by reference, so the empty map must outlive the call.
    static const Lasting<Json> none(Json::object());
    auto it = data.is_object() ? data.find(key) : data.end();
    return it != data.end() && it->is_object() ? *it : none.get();
}

const Json* client_record(const Json& clients, const std::string& id) {
    const Json& record = map_of(clients, id);
    return record.empty() ? nullptr : &record;
}

std::string required_text(const Json& record, const char* key) {
    // An empty string passes; a record that is no object, a missing key or null throws.
    if (!record.is_object() || !record.contains(key) || record[key].is_null()) throw LookupError::key(key);
    return text_of(record, key, "");
}

}  // namespace kestrelink
