#pragma once
// Name resolution: the IPv4 address of a host name, as the system's own look-up gives it.
// A name that does not resolve, for whatever reason, gives none; nothing is thrown. A look-up
// may take as long as the system resolver's time-out.
#include <optional>
#include <string>

#include "util/ip.h"

namespace kestrelink::platform {

class Resolver {
public:
    virtual ~Resolver() = default;
    // The first IPv4 address the system gives for `name`, or none.
    virtual std::optional<IpAddress> ipv4_of(const std::string& name) = 0;
};

Resolver& resolver();
void set_resolver(Resolver* r);  // nullptr: the platform's own again
Resolver& native_resolver();

}  // namespace kestrelink::platform
