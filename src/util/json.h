#pragma once
// JSON text in the forms the program writes and reads. Key order is part of every format, so
// the document type keeps insertion order.
#include <cstddef>
#include <functional>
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

// The value of `key` in an object; null when the key is missing or `holder` is no object.
Json json_member(const Json& holder, const std::string& key);

// A field shown as text: empty when missing or null, in its JSON form when it holds no text.
std::string field_text(const Json& record, const std::string& key);

// The deepest nesting of arrays and objects a document may have (a bare value is depth 0, []
// is 1). Every format of the program needs a handful of levels. The writer here and the
// library's own copy and comparison recurse once per level, so a document from outside nested
// thousands deep would overflow the stack; it is refused while it is read instead, before its
// tree exists.
inline constexpr int JSON_MAX_DEPTH = 64;

// Strict UTF-8 JSON. A leading byte-order mark makes the text unreadable unless `allow_bom`,
// in which case it is skipped. Throws ValidationError with "JSON не читается: строка L,
// столбец C — <why>" (util/json_unreadable.h), or with "JSON вложен глубже 64 уровней" for a
// document nested deeper than JSON_MAX_DEPTH.
Json json_parse(std::string_view text, bool allow_bom = false);

// The memory a document takes once read, estimated from above: JSON_NODE_COST for every value
// and every key, and the bytes of every text. A short text costs more than its bytes once read
// ("[0,0,...]" takes some 10 bytes per byte read), so a bound on the text read is no bound on
// the tree it makes.
inline constexpr size_t JSON_NODE_COST = 96;
size_t json_cost(const Json& value);

// The json_cost of the document `text` reads to, worked out in a pass that builds nothing, so a
// reader can see whether the tree fits before it makes it. For text that is no JSON, the cost of
// what comes before the fault (json_parse then refuses it).
size_t json_text_cost(std::string_view text);

}  // namespace kestrelink
