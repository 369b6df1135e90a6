#include "client/server_driver.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <optional>
#include <vector>

#include "client/ps.h"
#include "common/constants.h"
#include "common/driver_name.h"
#include "common/record_fields.h"
#include "platform/code_pages.h"
#include "platform/folder_handle.h"
#include "platform/http_client.h"
#include "platform/path_text.h"
#include "platform/processes.h"
#include "util/clock.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/log.h"
#include "util/psq.h"
#include "util/text.h"
#include "util/url.h"
#include "util/zip.h"

namespace kestrelink {

namespace {

using namespace std::chrono_literals;

// On connecting and on every read; the whole transfer may take up to the deadline.
constexpr std::chrono::seconds DOWNLOAD_TIMEOUT = 600s;
constexpr std::chrono::hours DOWNLOAD_DEADLINE{2};
constexpr std::chrono::seconds PNPUTIL_TIMEOUT = 600s;
constexpr size_t PNPUTIL_TEXT_CUT = 300;

// клиент\драйверы as the program's own. The data folder follows the service's rule: on a
// computer without the service a window of an earlier version may have made it as the user, or
// someone may have put a link there; theirs is moved aside and never used, and a new one made
// (of its files only the program's own come along, never the user's config.json). клиент and
// драйверы, which only this run uses, are made, or made anew the same way. Each is opened from
// the one above it, so a link planted on the way is not followed.
platform::FolderHandle drivers_root() {
    platform::MovedAsideWarning moved;
    return platform::FolderHandle::own(PROGRAM_DATA_DIR(), platform::NotOwn::move_aside, &moved.list)
        .own_folder(CLIENT_FOLDER, platform::NotOwn::move_aside, &moved.list)
        .own_folder(DRIVERS_FOLDER, platform::NotOwn::move_aside, &moved.list);
}

// The folder of one download, made fresh below the drivers folder so that it holds this
// package and nothing else; pnputil is handed its path as the system names the held folder. The
// folder goes with everything in it when the installation ends, however it ends: pnputil has
// copied the package into the driver store by then.
class DownloadFolder {
public:
    explicit DownloadFolder(const std::string& driver) : root_(drivers_root()) {
        folder_.emplace(root_.private_folder(driver_safe_name(driver) + "-"));
        name_ = folder_->name();
    }
    DownloadFolder(const DownloadFolder&) = delete;
    DownloadFolder& operator=(const DownloadFolder&) = delete;
    ~DownloadFolder() {
        // Closed first: Windows removes no folder that is still open.
        folder_.reset();
        try {
            root_.remove_tree(name_);
        } catch (const std::exception& e) {
            log_warning("Папка пакета драйвера не удалена: {}", e.what());
        }
    }

    const platform::FolderHandle& get() const { return *folder_; }

private:
    platform::FolderHandle root_;
    std::optional<platform::FolderHandle> folder_;
    std::string name_;
};

// Downloads the package into a file without a name in the package folder and unpacks it
// there; answers the .inf name that the server's header gave ("" for none).
std::string download_and_unpack(const std::string& url, const platform::FolderHandle& folder,
                                const PackageLimits& limits) {
    platform::UnnamedFile body = folder.unnamed_file();
    HttpRequest request;
    request.url = url;
    request.timeout = clock().scaled(DOWNLOAD_TIMEOUT);
    request.deadline = clock().scaled(DOWNLOAD_DEADLINE);
    request.max_size = limits.body;
    request.follow_redirects = false;
    HttpReply reply;
    try {
        reply = platform::http_client().get_to(request, [&body](std::string_view bytes) { body.write(bytes); });
    } catch (const HttpTooLargeError&) {
        throw RuntimeError(PACKAGE_TOO_BIG);
    }
    // "+" is a plus here: the server encodes a blank as %20.
    const std::string inf = percent_decode(reply.header("X-Inf"), false);
    try {
        const ZipReader zip(body.read_stream(), url, limits.directory);
        unpack_package(zip, folder, inf, limits);
    } catch (const ZipTooLargeError& e) {
        throw RuntimeError(std::string(PACKAGE_TOO_BIG) + ": " + e.reason);
    }
    return inf;
}

std::vector<std::string> inf_files(const platform::FolderHandle& folder, const std::string& named) {
    if (!named.empty() && folder.exists(named)) return {named};
    std::vector<std::string> found;
    for (const std::string& name : folder.names())
        if (lower(name).ends_with(".inf")) found.push_back(name);
    if (found.empty()) throw RuntimeError("в пакете драйвера нет .inf");
    return found;
}

std::string pnputil_text(const std::string& out) {
    const std::string text = strip(platform::decode_ansi(out));
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t crlf; (crlf = text.find("\r\n", start)) != std::string::npos; start = crlf + 2)
        lines.push_back(std::string_view(text).substr(start, crlf - start));
    lines.push_back(std::string_view(text).substr(start));
    return cp_right(fmt::format("{}", fmt::join(lines, " | ")), PNPUTIL_TEXT_CUT);
}

void add_to_driver_store(const platform::FolderHandle& folder, const std::string& inf) {
    platform::RunOptions options;
    options.timeout = PNPUTIL_TIMEOUT;
    // pnputil may ask about an unsigned driver on the console of the elevated run.
    options.inherit_stdin = true;
    const platform::RunResult r = platform::processes().run(
        {"pnputil", "/add-driver", platform::join_path(folder.final_path(), inf), "/install"}, options);
    log_info("pnputil {} → {}: {}", inf, r.exit_code, pnputil_text(r.out));
}

}  // namespace

std::string _install_server_driver(const AdminJob& spec, const PackageLimits& limits) {
    const std::string& ip = required(spec.ip, "ip");
    const long long panel = spec.panel.value_or(PANEL_PORT);
    const std::string& driver = required(spec.driver, "driver");

    const std::string url = "http://" + ip + ":" + std::to_string(panel) + "/api/driver?name=" + percent_encode(driver);
    log_info("Скачиваю драйвер «{}» с {}", driver, ip);

    const DownloadFolder folder(driver);
    const std::string named = download_and_unpack(url, folder.get(), limits);
    for (const std::string& inf : inf_files(folder.get(), named))
        add_to_driver_store(folder.get(), inf);
    _ps("Add-PrinterDriver -Name " + _psq(driver));
    return driver;
}

std::string _install_server_driver(const Json& spec, const PackageLimits& limits) {
    return _install_server_driver(spec.get<AdminJob>(), limits);
}

}  // namespace kestrelink
