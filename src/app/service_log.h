#pragma once
// The start of every role that runs with the highest rights and keeps its files in the data
// folder (the service, --install-service, --purge-folders, --apply-setup): the folder is made
// the service's own first (common/data_folder.h), then the log opens there, and what had to be
// set right is its first record, one warning.
#include <atomic>
#include <optional>

#include "platform/folder_handle.h"

namespace kestrelink {

// Answers the data folder held: the role keeps it to its end and passes its files() to all that
// reaches the program's own files.
platform::FolderHandle start_service_log(bool console);

// The data folder a role holds from its start to its end, for everything of the role that writes
// there: the role's body and, if it fails, its crash.log entry, which another thread (an interrupt)
// may write meanwhile. Held once; what reads it sees none before, the folder after.
class RoleFolder {
public:
    RoleFolder() = default;
    RoleFolder(const RoleFolder&) = delete;
    RoleFolder& operator=(const RoleFolder&) = delete;

    // Holds `folder` for the rest of the role; answers it.
    const platform::FolderHandle& hold(platform::FolderHandle folder);
    // The folder held, or none.
    const platform::FolderHandle* held() const noexcept { return held_.load(); }

private:
    std::optional<platform::FolderHandle> folder_;
    std::atomic<const platform::FolderHandle*> held_{nullptr};
};

}  // namespace kestrelink
