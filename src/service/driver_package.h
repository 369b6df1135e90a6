#pragma once
// Driver packages: the folder of an installed printer driver from the Windows driver store,
// packed as a ZIP file in the data folder for other computers that install a shared printer.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/constants.h"
#include "common/driver_name.h"
#include "platform/folder_handle.h"
#include "util/file.h"

namespace kestrelink {

// A driver's package as the service made and keeps it: opened and measured through the package
// folder it holds, so that what is handed on is this very file, whatever stands at its path by
// then. `path` and `inf` name it (in the log, to the peer); the bytes come from `zip` alone, none
// when the package did not open.
struct DriverPackage {
    std::string path;
    std::string inf;
    std::optional<MeasuredFile> zip;
};

class DriverPackages {
public:
    // `drivers_dir`: the package folder (DRIVERS_DIR), created as the service's own when a call
    // first needs it, and taken over (with a warning) when someone else made or changed it.
    explicit DriverPackages(std::string drivers_dir = DRIVERS_DIR());
    // The package folder DRIVERS_FOLDER in `data`, the data folder the service holds (a handle of
    // its own on it): reached through it alone, never by its path.
    explicit DriverPackages(const OwnFolder& data);
    DriverPackages(const DriverPackages&) = delete;
    DriverPackages& operator=(const DriverPackages&) = delete;

    // The package, open, with its full path and the .inf file's name (the archive holds it at its
    // top level). One call at a time for all drivers. Throws NotFoundError "у драйвера нет пакета в
    // хранилище Windows", TimeoutError when the lookup outlives 60 s (not remembered), OsError
    // for a lookup that cannot start or a package that cannot be written.
    DriverPackage driver_package(const std::string& driver);

private:
    // The package's name in `dir`.
    std::string package_name(const platform::FolderHandle& dir, const std::string& driver, bool& must_build) const;

    const std::optional<OwnFolder> data_;
    const std::string drivers_dir_;
    std::mutex driver_lock;
    // Driver name (exactly as asked) -> .inf path; "" records a driver without a package.
    std::map<std::string, std::string> driver_cache;
};

}  // namespace kestrelink
