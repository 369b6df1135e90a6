/*
 * Loads the settings file over built-in defaults, writes it back, and gives each newly seen
 * printer its own port and queue name. The constructor fills `data` once; afterwards sync_printers
 * and save work on it under `lock`. sync_printers saves by itself, but only when it added
 * something. File failures surface as OsError from save, while the constructor logs them and
 * carries on with the defaults.
 */
#include "core/config.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "core/classify.h"
#include "net/discovery_port.h"
#include "update/feed.h"
#include "util/errors.h"
#include "util/log.h"
#include "util/text.h"

namespace kestrelink {

namespace fs = std::filesystem;

namespace {

// Queue names are at most this long; the panel refuses longer ones.
constexpr size_t QUEUE_MAX = 40;

OsError os_error(int code, const std::string& what) {
    return OsError(code, std::generic_category().message(code) + ": " + what);
}

// Carries only the first path of the failure, so a failed rename names the temporary file.
OsError os_error(const fs::filesystem_error& e) {
    return OsError(e.code().value(), e.code().message() + ": " + e.path1().string());
}

std::string read_bytes(const std::string& path) {
    std::error_code ec;
    // Checked first because opening a directory as a stream may succeed on some platforms and fail
    // only at the read.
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
    // Closed before the check because buffered bytes may reach the disk only now; a full disk
    // would otherwise go unnoticed.
    out.close();
    if (!out) throw os_error(errno ? errno : EIO, path);
}

// A stored number the way sync_printers reads one; a value that is no number occupies nothing.
std::optional<long long> number_or_none(const Json& v) {
    try {
        return to_int(v);
    } catch (const ValidationError&) {
        return std::nullopt;
    }
}

// The network test comes first, so a printer that is both network and virtual is reported as a
// network one.
std::string state_text(bool enabled, const SpoolerEntry& p) {
    if (enabled) return "включён";
    if (p.network) return "выключен (уже сетевой)";
    if (p.virtual_) return "выключен (виртуальный)";
    // Unshared only because new printers are not shared automatically: nothing is wrong with
    // the printer, so no reason is named.
    return "выключен";
}

// base, then base_2, base_3, ...; the base is cut so that a suffixed name stays a valid queue.
std::string free_queue(const std::string& base, const std::set<std::string>& used) {
    if (!used.count(base)) return base;
    for (int n = 2;; ++n) {
        const std::string suffix = "_" + std::to_string(n);
        // With a 40-character base and n = 2, the first 38 characters are kept and "_2" brings the
        // name back to 40.
        const std::string name = base.substr(0, QUEUE_MAX - suffix.size()) + suffix;
        if (!used.count(name)) return name;
    }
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
    // Only a file known to be missing counts as a first start. If the status can't be read for
    // another reason, the read below is still tried and its failure logged.
    if (fs::status(path, ec).type() == fs::file_type::not_found) return;
    try {
        // Parsed in full before `data` is touched, so an unreadable or malformed file leaves the
        // defaults whole.
        const Json parsed = json_parse(read_bytes(path));
        if (!parsed.is_object()) throw ValidationError("в файле не объект JSON");
        // The overlay is by top-level key: a stored "printers" replaces the default object
        // entirely, keys the file lacks keep their defaults, and unknown keys survive the next
        // save.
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
    // The new text goes to a neighbouring file and is then renamed over the old one, so a failed
    // write leaves the previous settings in place. The lock is held throughout, as two saves would
    // share this temporary name.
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

bool Config::sync_printers(const std::vector<SpoolerEntry>& printers) {
    bool added = false;
    {
        std::lock_guard guard(lock);
        Json& cfg = data["printers"];

        std::set<long long> ports;
        std::set<std::string> queues;
        // Entries of disabled printers, and of printers the spooler no longer reports, keep their
        // port and queue reserved, so a returning printer finds its own still free.
        for (const auto& [name, entry] : cfg.items()) {
            if (!entry.is_object()) continue;
            if (auto it = entry.find("port"); it != entry.end())
                if (auto port = number_or_none(*it)) ports.insert(*port);
            if (auto it = entry.find("queue"); it != entry.end() && it->is_string())
                queues.insert(it->get<std::string>());
        }

        // Read without inserting: a key the file lacks must not appear in it after the save.
        auto value = [this](const char* key) {
            auto it = data.find(key);
            return it == data.end() ? Json() : *it;
        };
        // Unlike the two ports below, a value that to_int refuses ends the call here, before any
        // printer is added.
        const long long first = to_int(value("first_raw_port"));
        const auto lpd_port = number_or_none(value("lpd_port"));
        const auto panel_port = number_or_none(value("panel_port"));
        const bool share_new = truthy(value("auto_share_new"));

        for (const SpoolerEntry& p : printers) {
            // A known name is left entirely alone, so the user's choices for it survive each pass.
            if (cfg.contains(p.name)) continue;

            long long port = first;
            // The search restarts from `first` for each printer and so fills gaps: with first 9100
            // and 9100 and 9102 taken, the next printer gets 9101 and the one after it 9103. An
            // empty lpd_port or panel_port equals no number and excludes nothing.
            while (ports.count(port) || port == lpd_port || port == panel_port || port == DISCOVERY_PORT)
                ++port;
            const std::string queue = free_queue(ascii_queue(p.name), queues);
            const bool enabled = share_new && !p.virtual_ && !p.network;

            cfg[p.name] = Json{{"enabled", enabled}, {"port", port}, {"queue", queue}, {"split_idle_ms", 0}};
            // Recorded at once so that the next printer in this same list can't receive the same
            // port or queue.
            ports.insert(port);
            queues.insert(queue);
            added = true;
            log_info("Новый принтер «{}»: порт {}, очередь LPD «{}», {}", p.name, port, queue, state_text(enabled, p));
        }
    }
    // Called after the block above has released `lock`, because save takes it itself. If saving
    // throws, the new entries remain in `data`.
    if (added) save();
    return added;
}

}  // namespace kestrelink
