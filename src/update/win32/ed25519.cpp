// Stands in for the signature check while its arithmetic still needs OpenSSL. Only the checks
// are offered: the arithmetic's own parts are left out, and so are their tests.
#include "update/ed25519.h"
#include "util/win32/not_implemented.h"

namespace kestrelink::ed25519 {

bool проверить(std::string_view, std::string_view, std::string_view) {
    not_implemented_on_windows("update/ed25519");
}
bool проверить_hex(std::string_view, std::string_view, std::string_view) {
    not_implemented_on_windows("update/ed25519");
}

}  // namespace kestrelink::ed25519
