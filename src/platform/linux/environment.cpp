#include "platform/environment.h"

#include <cstdlib>

namespace kestrelink::platform {

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

}  // namespace kestrelink::platform
