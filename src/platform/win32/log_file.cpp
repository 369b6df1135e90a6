// Not written for Windows yet: opening the log fails plainly, with a text for the user.
#include "platform/log_file.h"
#include "util/win32/not_implemented.h"

namespace kestrelink::platform {

std::unique_ptr<LogSink> open_log_file(const std::string&) {
    not_implemented_on_windows("log_file");
}

}  // namespace kestrelink::platform
