#pragma once

namespace kestrelink {

// The UDP port (IPv4) of discovery probes and of the service's responder.
inline constexpr int DISCOVERY_PORT = 9199;

}  // namespace kestrelink
