// The service object: construction, the job list and its journal, printing one received job,
// and the update thread with the exit it triggers.
#include "service/kestrelink.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/computer.h"
#include "common/constants.h"
#include "platform/process_exit.h"
#include "print/spooler.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/log.h"
#include "util/text.h"

namespace kestrelink {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds FIRST_CHECK_DELAY{120};
constexpr std::chrono::hours CHECK_INTERVAL{6};

// The setting is read once: a changed feed takes effect at the next start of the service.
std::string update_feed_of(Config& cfg) {
    std::lock_guard hold(cfg.lock);
    auto it = cfg.data.find("update_feed");
    if (it != cfg.data.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        return it->get<std::string>();
    return FEED;
}

// The journal keeps one older generation: past the limit the file moves to ".1" (replacing
// the previous one) and the record starts a new file.
void append_journal(const fs::path& path, const std::string& line) {
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    if (ec) throw os_error(ec, path.string());
    if (exists) {
        const uintmax_t size = fs::file_size(path, ec);
        if (ec) throw os_error(ec, path.string());
        if (size > JOURNAL_LIMIT) {
            fs::path older = path;
            older += ".1";
            fs::rename(path, older, ec);
            if (ec) throw os_error(ec, path.string());
        }
    }
    append_file(path.string(), line);
}

// The last `n` lines of `text`, a line ending at "\n", "\r\n" or a lone "\r" (the breaks are
// dropped; a final break adds no empty line).
std::vector<std::string_view> last_lines(std::string_view text, size_t n) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
    return lines;
}

}  // namespace

Kestrelink::Kestrelink(Config& cfg, std::string update_key)
    : cfg(cfg),
      printers(std::make_shared<const std::vector<SpoolerEntry>>()),
      started(clock().wall_now()),
      host_id(machine_id()),
      updater(VERSION, DATA_DIR(), update_feed_of(cfg), std::move(update_key)),
      drivers(DRIVERS_DIR()),
      folders(cfg) {
    _load_jobs();
}

Kestrelink::~Kestrelink() {
    stop.set();
    {
        std::lock_guard hold(reconcile_lock);
        for (auto& [name, entry] : raw_listeners)
            if (entry.second) entry.second->close();
        if (lpd_sock) lpd_sock->close();
    }
    threads.wait_idle();
}

void Kestrelink::_load_jobs() {
    std::string text;
    try {
        text = read_file(JOBS_PATH());
    } catch (const OsError&) {
        return;  // a journal that is missing or cannot be read holds no jobs
    }
    std::lock_guard hold(jobs_lock);
    for (std::string_view line : last_lines(text, JOBS_KEPT)) {
        // Cut lines, bytes that are not UTF-8 and anything but a record are skipped alone, so
        // a damaged journal never keeps the service from starting.
        try {
            Json record = json_parse(line);
            if (!record.is_object()) continue;
            jobs.push_front(std::move(record));
        } catch (const std::exception&) {
            continue;
        }
        if (jobs.size() > JOBS_KEPT) jobs.pop_back();
    }
}

void Kestrelink::add_job(const std::string& printer, const std::string& proto, const std::string& peer, uintmax_t size,
                         bool ok, const std::string& info) {
    Json record = {{"t", local_time_text(clock().wall_now())},
                   {"printer", printer},
                   {"proto", proto},
                   {"peer", peer},
                   {"size", size},
                   {"ok", ok},
                   {"info", info}};
    std::string line = json_dump(record) + "\r\n";
    std::string journal_error;
    {
        std::lock_guard hold(jobs_lock);
        jobs.push_front(std::move(record));
        if (jobs.size() > JOBS_KEPT) jobs.pop_back();
        try {
            append_journal(JOBS_PATH(), line);
        } catch (const std::exception& e) {
            journal_error = e.what();
        }
    }
    // Logged outside the job lock: the logger's own file work must not hold up other jobs.
    if (!journal_error.empty()) log_error("Не записал журнал заданий: {}", journal_error);
    log_record(ok ? Level::Info : Level::Error,
               fmt::format("{} {} от {} → «{}»: {} байт, {}", proto, ok ? "OK" : "ОШИБКА", peer, printer, size, info));
}

std::string Kestrelink::display_name(const std::string& name) const {
    // A map that another thread changes cannot be read safely, so the (re-entrant) lock is taken
    // even for this one value.
    std::lock_guard hold(cfg.lock);
    auto printers_it = cfg.data.find("printers");
    if (printers_it != cfg.data.end() && printers_it->is_object()) {
        auto entry = printers_it->find(name);
        if (entry != printers_it->end() && entry->is_object()) {
            auto title = entry->find("title");
            if (title != entry->end() && title->is_string()) {
                std::string trimmed = strip(title->get_ref<const std::string&>());
                if (!trimmed.empty()) return trimmed;
            }
        }
    }
    return name;
}

std::vector<Json> Kestrelink::jobs_copy(size_t n) const {
    std::lock_guard hold(jobs_lock);
    const size_t count = std::min(n, jobs.size());
    return std::vector<Json>(jobs.begin(), jobs.begin() + static_cast<std::ptrdiff_t>(count));
}

std::pair<std::string, std::string> Kestrelink::driver_package(const std::string& driver) {
    return drivers.driver_package(driver);
}

void Kestrelink::update_loop() {
    if (stop.wait(FIRST_CHECK_DELAY)) return;
    while (true) {
        const Json st = updater.check();
        bool auto_update;
        {
            std::lock_guard hold(cfg.lock);
            auto_update = truthy(cfg.data.value("auto_update", Json(false)));
        }
        if (truthy(st.value("available", Json(false))) && auto_update) {
            log_info("Есть обновление {} — ставлю", json_text(st.value("latest", Json(nullptr))));
            updater.install([this] { shutdown(); });
        } else if (auto it = st.find("error"); it != st.end() && truthy(*it)) {
            log_info("Проверка обновлений: {}", json_text(*it));
        }
        if (stop.wait(CHECK_INTERVAL)) return;
    }
}

void Kestrelink::shutdown() {
    log_info("Служба останавливается для обновления");
    stop.set();
    // The installer replaces the program's files: no listener is closed and no thread joined,
    // the process simply ends.
    platform::exit_process(0);
}

void Kestrelink::submit(const std::string& printer, const JobData& data, const std::string& proto,
                        const std::string& peer, const std::optional<std::string>& docname) {
    if (data.size() == 0) return;
    const std::string document = docname && !docname->empty() ? *docname : proto + " от " + peer;
    bool ok = false;
    std::string info;
    try {
        info = "задание №" + std::to_string(print_raw(printer, data, document));
        ok = true;
    } catch (const std::exception& e) {
        info = e.what();
    } catch (...) {
        info = "неизвестная ошибка";
    }
    add_job(display_name(printer), proto, peer, data.size(), ok, info);
}

std::set<std::string> Kestrelink::present() const {
    const auto list = printers.load();
    std::set<std::string> names;
    for (const SpoolerEntry& p : *list)
        names.insert(p.name);
    return names;
}

}  // namespace kestrelink
