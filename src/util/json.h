#pragma once
// JSON text in the forms the program writes and reads. Key order is part of every format, so
// the document type keeps insertion order.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kestrelink {

using Json = nlohmann::ordered_json;

struct JsonForm {
    int indent = -1;     // -1: compact {"a": 1, "b": [1, 2]}; n >= 0: n blanks per level
    bool crlf = false;   // line ends CR LF instead of LF (indented forms only)
    bool ascii = false;  // non-ASCII as lower-case \uXXXX (surrogate pairs above U+FFFF)
};

// Compact: one blank after "," and ":"; indented: ": " and line breaks, empty containers as
// "{}" / "[]"; non-ASCII kept unless `ascii`. No line end after the last brace.
std::string json_dump(const Json& value, JsonForm form = {});

// A value as text: a string as it stands, anything else in its compact JSON form (so a setting
// that holds no text still shows, and never equals a text it is compared with).
std::string json_text(const Json& value);

// Strict UTF-8 JSON. A leading byte-order mark makes the text unreadable unless `allow_bom`,
// in which case it is skipped. Throws ValidationError with the reader's message.
Json json_parse(std::string_view text, bool allow_bom = false);

}  // namespace kestrelink
