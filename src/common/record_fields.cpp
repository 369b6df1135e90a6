/*
 * Reads single values out of JSON records in two manners. The strict readers all go through
 * any_field, which checks the record and the key, and then test the kind themselves; the lenient
 * ones start from json_member and fall back to a default or none. required_text joins the two: it
 * reads loosely but throws when nothing is there.
 */
#include "common/record_fields.h"

#include "util/conversions.h"
#include "util/errors.h"

namespace kestrelink {

namespace {

// Being [[noreturn]], it lets count_field end on this call without a return value.
[[noreturn]] void wrong_kind(const char* key, const char* expected) {
    throw TypeError(std::string("«") + key + "» — " + expected);
}

}  // namespace

void require_object(const Json& record) {
    if (!record.is_object()) throw TypeError("запись — не объект JSON");
}

// The reference points into `record`, as do those of list_field and object_field, so the record
// must outlive it and not be changed meanwhile.
const Json& any_field(const Json& record, const char* key) {
    require_object(record);
    auto it = record.find(key);
    if (it == record.end()) throw LookupError::key(key);
    return *it;
}

const Json& list_field(const Json& record, const char* key) {
    const Json& v = any_field(record, key);
    if (!v.is_array()) wrong_kind(key, "не список");
    return v;
}

const Json& object_field(const Json& record, const char* key) {
    const Json& v = any_field(record, key);
    if (!v.is_object()) wrong_kind(key, "не объект");
    return v;
}

std::string text_field(const Json& record, const char* key) {
    const Json& v = any_field(record, key);
    if (!v.is_string()) wrong_kind(key, "не текст");
    return v.get<std::string>();
}

std::optional<std::string> text_or_null_field(const Json& record, const char* key) {
    const Json& v = any_field(record, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) wrong_kind(key, "не текст и не null");
    return v.get<std::string>();
}

bool flag_field(const Json& record, const char* key) {
    const Json& v = any_field(record, key);
    if (!v.is_boolean()) wrong_kind(key, "не true и не false");
    return v.get<bool>();
}

uint64_t count_field(const Json& record, const char* key) {
    const Json& v = any_field(record, key);
    // The unsigned form comes first because is_number_integer is true for it too, and a value
    // above INT64_MAX would not survive the signed read. A number set from a signed C++ integer is
    // held as signed even when positive, hence the second test; -1 and 3.0 reach the error.
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
    wrong_kind(key, "не целое число от 0");
}

std::string text_or(const Json& record, const char* key, const std::string& otherwise) {
    const Json v = json_member(record, key);
    return v.is_string() ? v.get<std::string>() : otherwise;
}

std::optional<std::string> text_if_any(const Json& record, const char* key) {
    const Json v = json_member(record, key);
    return v.is_string() ? std::optional(v.get<std::string>()) : std::nullopt;
}

std::optional<std::string> loose_text(const Json& record, const char* key) {
    const Json v = json_member(record, key);
    if (v.is_null()) return std::nullopt;
    return json_text(v);
}

std::string request_text(const Json& record, const char* key) {
    const Json v = json_member(record, key);
    // Differs from loose_text for false values: 0 gives "" here but "0" there.
    return truthy(v) ? json_text(v) : std::string();
}

uint64_t count_or_zero(const Json& record, const char* key, uint64_t most) {
    const Json v = json_member(record, key);
    uint64_t n = 0;
    if (v.is_number_unsigned())
        n = v.get<uint64_t>();
    else if (v.is_number_integer() && v.get<int64_t>() >= 0)
        n = static_cast<uint64_t>(v.get<int64_t>());
    // Too large a number is dropped, not clamped: with `most` 100, 250 gives 0 and 100 stays 100.
    return n <= most ? n : 0;
}

std::string required_text(const Json& record, const char* key) {
    // `required` returns a reference into the temporary optional; returning by value copies the
    // text before that temporary is gone.
    return required(loose_text(record, key), key);
}

}  // namespace kestrelink
