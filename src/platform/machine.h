#pragma once
// This computer's identity.
#include <string>

namespace kestrelink::platform {

class Machine {
public:
    virtual ~Machine() = default;
    // The computer's permanent id. Throws OsError when the system has none to give.
    virtual std::string machine_guid() = 0;
    // The host name as the socket layer reports it (gethostname), its case and length kept: on
    // Windows the DNS host name, not the NetBIOS computer name. Throws OsError.
    virtual std::string host_name() = 0;
};

Machine& machine();
void set_machine(Machine* m);  // nullptr: the platform's own again
Machine& native_machine();

}  // namespace kestrelink::platform
