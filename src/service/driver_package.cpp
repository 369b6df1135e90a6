#include "service/driver_package.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "common/driver_name.h"
#include "platform/folder_handle.h"
#include "platform/processes.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/log.h"
#include "util/psq.h"
#include "util/sha.h"
#include "util/text.h"
#include "util/unicode_regex.h"
#include "util/zip.h"

namespace kestrelink {

namespace {

namespace fs = std::filesystem;

const char* const NO_PACKAGE = "у драйвера нет пакета в хранилище Windows";

// The .inf path Windows reports for the first installed driver of that name; ""
// when none.
std::string query_inf_path(const std::string& driver) {
    std::string script = "$d = Get-PrinterDriver -Name " + _psq(driver) +
                         " -ErrorAction SilentlyContinue | Select-Object -First 1; if ($d) { "
                         "[Console]::OutputEncoding=[Text.Encoding]::UTF8; $d.InfPath }";
    platform::RunOptions options;
    options.timeout = std::chrono::seconds(60);
    platform::RunResult r =
        platform::processes().run({"powershell", "-NoProfile", "-NonInteractive", "-Command", script}, options);
    std::vector<std::string> lines = splitlines(strip(decode_utf8_lossy(r.out)));
    return lines.empty() ? std::string() : strip(lines.back());
}

// Top-down: a folder's own files, then each subfolder's tree, in the order the
// folder lists them. Folders get no entries of their own.
void add_tree(const fs::path& folder, const std::string& prefix, std::vector<ZipInput>& out) {
    std::vector<std::string> subfolders;
    for (const FolderEntry& e : list_folder(utf8_of(folder))) {
        if (e.folder) {
            // A linked folder could lead back up the tree.
            if (!e.link) subfolders.push_back(e.name);
        } else {
            out.push_back({prefix + e.name, utf8_of(folder / path_from_utf8(e.name))});
        }
    }
    for (const std::string& sub : subfolders)
        add_tree(folder / path_from_utf8(sub), prefix + sub + "/", out);
}

// The package folder's entry whose name equals `name` without regard to letter
// case: on Windows that is the file the name opens.
std::optional<std::string> find_ignoring_case(const platform::FolderHandle& dir, const std::string& name) {
    const std::string wanted = lower(name);
    for (const std::string& have : dir.names()) {
        if (have == name || lower(have) == wanted) return have;
    }
    return std::nullopt;
}

// Every package carries the name of its driver as the archive comment, so a
// file is never taken for another driver's package, across restarts included.
// Read as the service's own file: whatever else stands at the name by now is
// no package of its.
std::optional<std::string> package_owner(const OwnFolder& dir, const std::string& name) {
    try {
        return ZipReader(dir.open_stream(name, OpenMode::read_own).release(), dir.path_of(name)).comment();
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace

DriverPackages::DriverPackages(const OwnFolder& data)
    : data_(data.again()), drivers_dir_(data.path_of(DRIVERS_FOLDER)) {}

DriverPackages::DriverPackages(std::string drivers_dir) : drivers_dir_(std::move(drivers_dir)) {}

// Names that clean to the same safe name (or differ only in letter case) would
// share one file, and a peer asking for one driver could be sent the other's.
// The first driver to build a package under the plain name keeps it; any other
// gets the safe name with a short hash of its own name.
//
// Only a package the service made itself is ever served: a file there that is not
// the service's own (another owner, others' rights, a link, a second name) was put
// there by someone else, whatever its comment and time say, and is built over.
std::string DriverPackages::package_name(const platform::FolderHandle& dir, const std::string& driver,
                                         bool& must_build) const {
    const std::string safe = driver_safe_name(driver);
    const std::string candidates[] = {safe + ".zip", safe + "_" + sha256_hex(driver).substr(0, 8) + ".zip"};
    for (const std::string& name : candidates) {
        std::optional<std::string> existing = find_ignoring_case(dir, name);
        if (!existing) {
            must_build = true;
            return name;
        }
        if (!dir.own_file(*existing)) {
            must_build = true;
            return *existing;
        }
        if (package_owner(dir.files(), *existing) == driver) return *existing;
    }
    // Another driver's package (or no package at all) sits where this driver's own
    // should be.
    must_build = true;
    return candidates[1];
}

DriverPackage DriverPackages::driver_package(const std::string& driver) {
    std::lock_guard<std::mutex> hold(driver_lock);
    auto cached = driver_cache.find(driver);
    if (cached == driver_cache.end()) {
        // A time-out or a PowerShell that cannot start leaves nothing behind: the
        // next call asks again.
        cached = driver_cache.emplace(driver, query_inf_path(driver)).first;
    }
    const fs::path inf = path_from_utf8(cached->second);
    // Whatever the answer's last line was, a line the system cannot even look up (too long, not
    // reachable) is no package either.
    std::optional<FileFacts> inf_facts;
    try {
        if (!cached->second.empty()) inf_facts = file_facts(cached->second);
    } catch (const OsError&) {
    }
    if (!inf_facts || inf_facts->folder) throw NotFoundError(NO_PACKAGE);
    const fs::path folder = inf.parent_path();
    const platform::FolderHandle dir = [&] {
        platform::MovedAsideWarning moved;
        if (data_)
            return platform::FolderHandle::of(*data_).own_folder(DRIVERS_FOLDER, platform::NotOwn::move_aside,
                                                                 &moved.list);
        return platform::FolderHandle::own(drivers_dir_, platform::NotOwn::move_aside, &moved.list);
    }();
    // The package is read, measured, written and renamed below through this handle, never the
    // folder's name, which may lead elsewhere by now.
    const OwnFolder& packages = dir.files();
    bool must_build = false;
    const std::string name = package_name(dir, driver, must_build);
    if (!must_build) {
        const std::optional<FileFacts> built = packages.file_facts(name);
        must_build = !built || built->modified < inf_facts->modified;
    }
    if (must_build) {
        std::vector<ZipInput> files;
        add_tree(folder, "", files);
        write_zip(packages, name, files, driver);
        const std::optional<FileFacts> built = packages.file_facts(name);
        log_info("Собран пакет драйвера «{}»: {} ({} КБ)", driver, utf8_of(folder), built ? built->size / 1024 : 0);
    }
    // Opened through the folder held: its path may lead to anyone's file by the time it is served.
    return {packages.path_of(name), utf8_of(inf.filename()), packages.open_own_measured(name)};
}

}  // namespace kestrelink
