#pragma once
// Reading the folder records of config.json, which a user may have edited by hand: the views
// answer whatever a record holds, the operations refuse a record that lacks what they need.
#include <string>

#include "util/json.h"

namespace kestrelink {

// The text of a record's value: missing or null gives `fallback`, a value of another kind its
// JSON text; a record that is no object counts as empty.
std::string text_of(const Json& record, const char* key, const char* fallback);

// The map under `key`; an empty one when it is missing or no map.
const Json& map_of(const Json& data, const std::string& key);

// The record of `id` in `clients` when there is one worth the name (an object, not empty).
const Json* client_record(const Json& clients, const std::string& id);

// A value the operations cannot do without: LookupError "'key'" when it is missing.
std::string required_text(const Json& record, const char* key);

}  // namespace kestrelink
