#pragma once
// The one text for JSON that does not read, wherever it comes from (a request body, a job file,
// a reply): the reader's own message is English and quotes raw bytes, so the user gets where the
// text stops being JSON and why, in the program's words.
#include <string>
#include <string_view>

#include "util/json.h"

namespace kestrelink {

// "JSON не читается: строка L, столбец C — <why>" for the reader's failure `e` on `text`; lines
// and columns count from 1, columns in characters.
std::string unreadable_json(std::string_view text, const Json::exception& e);

// The same for a byte-order mark at the start, which the program's JSON never has.
std::string json_with_bom();

}  // namespace kestrelink
