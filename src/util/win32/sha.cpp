// Stands in for the hashes until they are built on BCrypt.
#include "util/sha.h"
#include "util/win32/not_implemented.h"

namespace kestrelink {

namespace {
constexpr std::string_view kModule = "util/sha";
}

std::string sha256(std::string_view) {
    not_implemented_on_windows(kModule);
}
std::string sha512(std::string_view) {
    not_implemented_on_windows(kModule);
}

Sha256::Sha256() : ctx_(nullptr) {
    not_implemented_on_windows(kModule);
}
Sha256::~Sha256() = default;
void Sha256::update(std::string_view) {
    not_implemented_on_windows(kModule);
}
std::string Sha256::digest() {
    not_implemented_on_windows(kModule);
}

}  // namespace kestrelink
