#pragma once
// The two lenient readings of a value that the folder records share, for files a user may have
// edited and bodies that came from the network: neither ever refuses a record.
#include <optional>
#include <string>

#include "util/json.h"

namespace kestrelink {

// None when the value is missing or null (or `record` is no object); a text as it is, anything
// else its compact JSON text.
std::optional<std::string> loose_text(const Json& record, const char* key);

// "" for whatever counts as false (missing, null, false, 0, "", [], {}); anything else as
// loose_text reads it.
std::string request_text(const Json& record, const char* key);

}  // namespace kestrelink
