#pragma once
// Reading one value of a record that crossed the API or a file: a record that is no object is a
// TypeError, a missing key a LookupError with the key's name, a value of another kind a TypeError
// naming the key. Nothing is converted: a number given as text is refused, not read.
#include <cstdint>
#include <optional>
#include <string>

#include "util/json.h"

namespace kestrelink {

const Json& any_field(const Json& record, const char* key);
const Json& list_field(const Json& record, const char* key);
const Json& object_field(const Json& record, const char* key);
std::string text_field(const Json& record, const char* key);
std::optional<std::string> text_or_null_field(const Json& record, const char* key);
bool flag_field(const Json& record, const char* key);
uint64_t count_field(const Json& record, const char* key);  // a whole number, at least 0

}  // namespace kestrelink
