#pragma once
// The service role: logging, configuration, the service object, the panel server, the print
// listeners and the worker threads, then the panel's accept loop on the calling thread.

#include "app/service_log.h"

namespace kestrelink {

// The process exit code: 0 after an interrupt, 1 when the panel port cannot be opened. Any
// other error reaches the caller. The data folder is held in `role` from the start on.
int serve(RoleFolder& role);

}  // namespace kestrelink
