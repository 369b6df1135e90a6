#include "common/config.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "common/constants.h"
#include "util/errors.h"
#include "util/log.h"
#include "util/text.h"

namespace kestrelink {

namespace fs = std::filesystem;

namespace {

std::string read_bytes(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw os_error(EISDIR, path);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw os_error(errno ? errno : EIO, path);
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) throw os_error(EIO, path);
    return out.str();
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw os_error(errno ? errno : EIO, path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw os_error(errno ? errno : EIO, path);
}

}  // namespace

const Json& DEFAULT_CONFIG() {
    static const Json defaults = {
        {"panel_port", 8100},         {"lpd_enabled", true},       {"lpd_port", 515},
        {"first_raw_port", 9100},     {"auto_share_new", true},    {"admin_password", ""},
        {"allow_from", ""},           {"discovery", true},         {"share_drivers", true},
        {"auto_update", true},        {"update_feed", FEED},       {"scan_extra", ""},
        {"printers", Json::object()}, {"folders", Json::object()}, {"folder_clients", Json::object()},
    };
    return defaults;
}

Config::Config(std::string path_) : path(std::move(path_)), data(DEFAULT_CONFIG()) {
    std::error_code ec;
    if (fs::status(path, ec).type() == fs::file_type::not_found) return;
    try {
        const Json parsed = json_parse(read_bytes(path));
        if (!parsed.is_object()) throw ValidationError("в файле не объект JSON");
        for (const auto& [key, value] : parsed.items())
            data[key] = value;
    } catch (const std::exception& e) {
        // The defaults will be saved over this file sooner or later; keep the user's printers,
        // folders and password where they can be recovered.
        std::error_code copy_ec;
        fs::copy_file(path, path + ".bad", fs::copy_options::overwrite_existing, copy_ec);
        log_error("Не прочитал {}: {} — беру настройки по умолчанию", path, e.what());
        if (copy_ec) log_warning("Копия {}.bad не сохранена: {}", path, copy_ec.message());
    }
}

void Config::save() {
    std::lock_guard guard(lock);
    const std::string tmp = path + ".tmp";
    try {
        const fs::path parent = fs::path(path).parent_path();
        if (!parent.empty()) fs::create_directories(parent);
        write_bytes(tmp, json_dump(data, {.indent = 2, .crlf = true}));
        fs::rename(tmp, path);
    } catch (const fs::filesystem_error& e) {
        throw os_error(e);
    }
}

}  // namespace kestrelink
