#include "platform/thread_name.h"

#include <pthread.h>

namespace kestrelink::platform {

void set_thread_name(const std::string& name) noexcept {
    // Linux keeps 15 bytes and a NUL.
    std::string cut = name.substr(0, 15);
    pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace kestrelink::platform
