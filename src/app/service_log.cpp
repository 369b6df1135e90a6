#include "app/service_log.h"

#include "common/constants.h"
#include "common/data_folder.h"
#include "platform/log_file.h"
#include "util/log.h"

namespace kestrelink {

void start_service_log(bool console) {
    const std::string warning = secure_data_folder();
    platform::setup_logging(LOG_PATH(), console);
    if (!warning.empty()) log_warning("{}", warning);
}

}  // namespace kestrelink
