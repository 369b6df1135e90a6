// LPD connections (first cut: the bodies follow).
#include "core/kestrelink.h"

namespace kestrelink {

std::optional<std::string> Kestrelink::_lpd_printer(const std::string&) {
    return std::nullopt;
}

void Kestrelink::_lpd_accept(std::shared_ptr<platform::Listener>) {}

void Kestrelink::_lpd_conn(platform::Socket, const std::string&) {}

}  // namespace kestrelink
