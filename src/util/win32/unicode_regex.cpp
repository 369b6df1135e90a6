// Stands in for the regular expressions while they still need ICU.
#include "util/unicode_regex.h"
#include "util/win32/not_implemented.h"

namespace kestrelink {

namespace {
constexpr std::string_view kModule = "util/unicode_regex";
}

// Empty, yet it must be a complete type before the destructor and move are defaulted below, should
// Regex own it through a smart pointer.
struct Regex::Impl {};

Regex::Regex(std::string_view, bool) {
    not_implemented_on_windows(kModule);
}
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;

bool Regex::search(std::string_view) const {
    // This and the methods below return a value but have no return statement, so the call must not
    // come back: running off the end would be undefined behaviour.
    not_implemented_on_windows(kModule);
}
bool Regex::match_start(std::string_view) const {
    not_implemented_on_windows(kModule);
}
bool Regex::full_match(std::string_view) const {
    not_implemented_on_windows(kModule);
}
std::optional<std::vector<std::string>> Regex::find(std::string_view) const {
    not_implemented_on_windows(kModule);
}
std::vector<std::vector<std::string>> Regex::find_all(std::string_view) const {
    not_implemented_on_windows(kModule);
}
std::string Regex::replace_all(std::string_view, std::string_view) const {
    not_implemented_on_windows(kModule);
}

}  // namespace kestrelink
