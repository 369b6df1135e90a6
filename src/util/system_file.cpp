// The parts of the system's file calls that every system shares.
#include "util/system_file.h"

namespace kestrelink {

bool write_every_byte_or_lose(SystemFile f, std::string_view bytes) noexcept {
    try {
        write_every_byte(f, bytes, {});
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace kestrelink
