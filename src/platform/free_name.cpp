/*
 * Draws a fresh random name each round and leaves testing and claiming it to the callback's single
 * call, keeping no state between calls.
 */
#include "platform/free_name.h"

#include "util/random.h"

namespace kestrelink::platform {

std::optional<std::string> take_free_name(const std::string& prefix, size_t random, const std::string& suffix,
                                          int tries, const std::function<bool(const std::string&)>& take) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        std::string name = prefix + random_choice(NAME_CHARS, random) + suffix;
        if (take(name)) return name;
    }
    // Reached without any call of `take` when `tries` is zero or negative.
    return std::nullopt;
}

}  // namespace kestrelink::platform
