/*
 * Secures the data folder, opens the log in it, and keeps the folder's handle for the role.
 */
#include "app/service_log.h"

#include "common/constants.h"
#include "common/data_folder.h"
#include "platform/log_file.h"
#include "util/log.h"

namespace kestrelink {

platform::FolderHandle start_service_log(bool console) {
    SecuredDataFolder data = secure_data_folder();
    platform::setup_logging(data.folder.files(), LOG_FILE, console);
    if (!data.warning.empty()) log_warning("{}", data.warning);
    return std::move(data.folder);
}

const platform::FolderHandle& RoleFolder::hold(platform::FolderHandle folder) {
    folder_.emplace(std::move(folder));
    // Published only after the handle is in place, so another thread never reads a half-built one.
    held_.store(&*folder_);
    return *folder_;
}

}  // namespace kestrelink
