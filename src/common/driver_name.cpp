#include "common/driver_name.h"

#include "util/text.h"
#include "util/unicode_regex.h"

namespace kestrelink {

std::string driver_safe_name(std::string_view driver) {
    static const Regex replaced(R"([^\p{L}\p{N}_.\-]+)", false);
    return cp_left(replaced.replace_all(driver, "_"), 60);
}

}  // namespace kestrelink
