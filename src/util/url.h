#pragma once
// URL and form encoding.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrelink {

// Percent-encoding of the UTF-8 bytes; letters, digits, "_.-~" and the characters of `safe`
// stay as they are.
std::string percent_encode(std::string_view s, std::string_view safe = "/");

// application/x-www-form-urlencoded: percent-encoding with blanks as "+".
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

// %XX sequences decoded to bytes, "+" as a blank when `plus`; the result is UTF-8 with U+FFFD
// for invalid sequences.
std::string percent_decode(std::string_view s, bool plus = true);

// Query or form body: pairs split at "&" (and ";" is not a separator); names and values
// decoded; pairs without "=" or with an empty value dropped; every other pair kept in order, so
// a repeated name keeps all its values (query_value gives the first).
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view qs);
// The first value of `name`, or "" when absent.
std::string query_value(const std::vector<std::pair<std::string, std::string>>& q, std::string_view name);

// The network location of a URL ("http://host:8100/x" -> "host:8100"), "" when none.
std::string url_netloc(std::string_view url);

}  // namespace kestrelink
