// Stands in for the conversions while they still need ICU.
#include "util/conversions.h"
#include "util/win32/not_implemented.h"

namespace kestrelink {

namespace {
constexpr std::string_view kModule = "util/conversions";
}

// Neither this body nor those below return a value, so the call must never come back: running off
// the end of a non-void function is undefined behaviour. The argument is left unread, whatever it
// holds.
long long to_int(std::string_view) {
    not_implemented_on_windows(kModule);
}
long long to_int(const Json&) {
    not_implemented_on_windows(kModule);
}
std::optional<long long> to_int_or_none(const Json&) {
    not_implemented_on_windows(kModule);
}
long long to_int_saturating(const Json&) {
    not_implemented_on_windows(kModule);
}
bool truthy(const Json&) {
    not_implemented_on_windows(kModule);
}
std::vector<std::string> splitlines(std::string_view) {
    not_implemented_on_windows(kModule);
}

}  // namespace kestrelink
