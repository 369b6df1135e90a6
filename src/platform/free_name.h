#pragma once
// New names nobody chose before: a prefix, a random part and a suffix, tried until one is free.
// Whoever may add to a folder may take a name first, by chance or on purpose; a name taken is
// passed over, never used.
//
//   std::optional<std::string> name = take_free_name("HP-", 12, "", 8, [&](const std::string& n) {
//       return make_folder(n);  // false: taken already
//   });
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kestrelink::platform {

// Calls `take` with `prefix`, `random` characters of NAME_CHARS (util/random.h) and `suffix` until
// it answers true (the name was free and is taken now); false means someone had it already.
// Answers the name taken, none when `tries` names were all taken. What `take` throws passes.
std::optional<std::string> take_free_name(const std::string& prefix, size_t random, const std::string& suffix,
                                          int tries, const std::function<bool(const std::string&)>& take);

}  // namespace kestrelink::platform
