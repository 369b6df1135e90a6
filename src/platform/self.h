#pragma once
// This program itself.
#include <string>

namespace kestrelink::platform {

class Self {
public:
    virtual ~Self() = default;
    // Full path of the running executable. Throws OsError.
    virtual std::string executable_path() = 0;
};

Self& self();
void set_self(Self* s);  // nullptr: the platform's own again
Self& native_self();

}  // namespace kestrelink::platform
