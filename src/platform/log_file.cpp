/*
 * Opens the rotating file before handing it to start_logging, so a failed open throws with the
 * logging not yet touched.
 */
#include "platform/log_file.h"

namespace kestrelink::platform {

void setup_logging(const OwnFolder& folder, const std::string& name, bool console) {
    start_logging(open_log_file(folder, name), console);
}

void setup_logging(const std::string& path, bool console) {
    start_logging(open_log_file(path), console);
}

}  // namespace kestrelink::platform
