#pragma once
// A request's answer that says no: a map whose "ok" is exactly false. Its reason is the "error"
// value as text, or "не получилось" when that is missing or false.
//
//   refusal_of({"ok": false, "error": "Нет прав"})   // "Нет прав"
//   refusal_of({"ok": false})                         // "не получилось"
//   refusal_of({"ok": true}), refusal_of({}), refusal_of([1])   // none
#include <optional>
#include <string>

#include "util/json.h"

namespace kestrelink {

// The reason of a refusal; none for any other value.
std::optional<std::string> refusal_of(const Json& reply);

}  // namespace kestrelink
