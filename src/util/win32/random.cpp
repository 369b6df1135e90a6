// Stands in for the random bytes until they come from BCrypt.
#include "util/random.h"
#include "util/win32/not_implemented.h"

namespace kestrelink {

std::string random_bytes(size_t) {
    not_implemented_on_windows("util/random");
}

}  // namespace kestrelink
