/*
 * Replaces first and cuts last, so a whole replaced run costs one character: "A (B)" becomes
 * "A_B_".
 */
#include "common/driver_name.h"

#include "util/lasting.h"
#include "util/text.h"
#include "util/unicode_regex.h"

namespace kestrelink {

std::string driver_safe_name(std::string_view driver) {
    static Lasting<Regex> replaced(R"([^\p{L}\p{N}_.\-]+)", false);
    return cp_left(replaced.get().replace_all(driver, "_"), 60);
}

}  // namespace kestrelink
