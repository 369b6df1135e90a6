#pragma once
// Reading one value of a record that crossed the API or a file, and writing one back.
//
// The strict readers (..._field): a record that is no object is a TypeError, a missing key a
// LookupError with the key's name, a value of another kind a TypeError naming the key. Nothing is
// converted: a number given as text is refused, not read.
//
// The lenient readers (text_or, text_if_any, loose_text, request_text, count_or_zero, objects_of,
// objects_in), for files a user may have edited and bodies another computer or program sent: they
// never refuse a record.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "util/errors.h"
#include "util/json.h"

namespace kestrelink {

// TypeError unless the record is a JSON object.
void require_object(const Json& record);
const Json& any_field(const Json& record, const char* key);
const Json& list_field(const Json& record, const char* key);
const Json& object_field(const Json& record, const char* key);
std::string text_field(const Json& record, const char* key);
std::optional<std::string> text_or_null_field(const Json& record, const char* key);
bool flag_field(const Json& record, const char* key);
uint64_t count_field(const Json& record, const char* key);  // a whole number, at least 0

// The text when the key holds one, else `otherwise`.
std::string text_or(const Json& record, const char* key, const std::string& otherwise = "");
// The text when the key holds one, else none.
std::optional<std::string> text_if_any(const Json& record, const char* key);
// None when the value is missing or null (or `record` is no object); a text as it is, anything
// else its compact JSON text. With .value_or("") it is field_text.
std::optional<std::string> loose_text(const Json& record, const char* key);
// "" for whatever counts as false (missing, null, false, 0, "", [], {}); anything else as
// loose_text reads it.
std::string request_text(const Json& record, const char* key);
// A whole number from 0 to `most`; 0 for anything else (missing, negative, too large, of
// another kind).
uint64_t count_or_zero(const Json& record, const char* key, uint64_t most = UINT64_MAX);
// What loose_text reads, for a value that cannot be done without: LookupError naming `key` when
// it is none.
std::string required_text(const Json& record, const char* key);

// The value of a field that an operation cannot do without: LookupError naming `key` when it is
// none.
template <class T>
const T& required(const std::optional<T>& field, const char* key) {
    if (!field) throw LookupError::key(key);
    return *field;
}

// The value, or null when there is none.
template <class T>
Json value_or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Writes `key` only when the value is given.
template <class T>
void put_if_given(Json& record, const char* key, const std::optional<T>& value) {
    if (value) record[key] = *value;
}

// A list of records, each as its to_json writes it.
template <class Record>
Json list_json(const std::vector<Record>& records) {
    Json out = Json::array();
    for (const Record& r : records)
        out.push_back(to_json(r));
    return out;
}

// The list under `key`, each item read as its from_json reads it.
template <class Record>
std::vector<Record> records_field(const Json& record, const char* key) {
    std::vector<Record> out;
    for (const Json& item : list_field(record, key))
        out.push_back(item.get<Record>());
    return out;
}

// For lists read without refusing anything: the objects in `list`, each read by `read`; a value
// that is no list and an item that is no object give nothing.
template <class Read>
auto objects_of(const Json& list, Read read) {
    std::vector<std::decay_t<decltype(read(list))>> out;
    if (!list.is_array()) return out;
    for (const Json& item : list)
        if (item.is_object()) out.push_back(read(item));
    return out;
}

// The same for the list under `key`, each item read as its from_json reads it; a missing key
// gives nothing.
template <class Record>
std::vector<Record> objects_in(const Json& record, const char* key) {
    return objects_of(json_member(record, key), [](const Json& item) { return item.get<Record>(); });
}

}  // namespace kestrelink
