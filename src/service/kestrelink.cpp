// The service object: construction, recording and printing one received job, and the update
// thread with the exit it triggers.
#include "service/kestrelink.h"

#include <chrono>
#include <memory>

#include "common/computer.h"
#include "common/config_read.h"
#include "common/constants.h"
#include "common/printer_settings.h"
#include "platform/descriptors.h"
#include "platform/process_exit.h"
#include "print/spooler.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/log.h"
#include "util/text.h"

namespace kestrelink {

namespace {

constexpr std::chrono::seconds FIRST_CHECK_DELAY{120};
constexpr std::chrono::hours CHECK_INTERVAL{6};

// The setting is read once: a changed feed takes effect at the next start of the service.
std::string update_feed_of(Config& cfg) {
    const Json feed = setting(cfg, "update_feed");
    // A missing, non-text or empty setting falls through to the built-in FEED.
    if (feed.is_string() && !feed.get_ref<const std::string&>().empty()) return feed.get<std::string>();
    return FEED;
}

}  // namespace

// Members are initialised in the order the header declares them, not the order written here: data
// comes before the updater, journal, driver packages and print servers that are built on it. The
// parameter is named data_folder so that `data` in this list means the member, the object's own
// handle. printers_ starts with an empty scan, so printers() has a list to point into before the
// first enumeration.
Kestrelink::Kestrelink(Config& cfg, const OwnFolder& data_folder, std::string update_key)
    : cfg(cfg),
      data(data_folder.again()),
      updater(VERSION, data, update_feed_of(cfg), std::move(update_key)),
      folders(cfg),
      journal_(data, JOBS_FILE),
      printers_(std::make_shared<const PrinterScan>()),
      connection_limits_(ConnectionLimits::for_descriptors(platform::descriptor_limit())),
      started_(clock().wall_now()),
      host_id_(machine_id()),
      drivers_(data),
      raw_(cfg, data, submitter()),
      lpd_(
          cfg, data, [this] { return present(); }, submitter()),
      listeners_(
          [this](const std::string& name, int port, std::shared_ptr<platform::Listener> srv) {
              // The thread holds its own copy of the name and a share of the listener, so both
              // outlive whatever the listener table does with its entry while accept runs.
              threads_.start("raw-" + std::to_string(port),
                             [this, name, srv] { raw_.accept(name, *srv, stop_, threads_, connection_limits_); });
          },
          [this](std::shared_ptr<platform::Listener> srv) {
              threads_.start("lpd", [this, srv] { lpd_.accept(*srv, stop_, threads_, connection_limits_); });
          }) {
    _load_jobs();
}

// The signal goes first, so an accept loop woken by its listener closing finds stop_ set. The wait
// comes last because the threads use raw_, lpd_ and other members, which are destroyed as soon as
// this body ends.
Kestrelink::~Kestrelink() {
    stop_.set();
    listeners_.close_all();
    threads_.wait_idle();
}

// Captures only the object's address, as it is called while the object is still being constructed.
SubmitFn Kestrelink::submitter() {
    return [this](const std::string& printer, const JobData& data, const std::string& proto, const std::string& peer,
                  const std::optional<std::string>& docname) { submit(printer, data, proto, peer, docname); };
}

void Kestrelink::_load_jobs() {
    journal_.load();
}

void Kestrelink::add_job(const std::string& printer, const std::string& proto, const std::string& peer, uintmax_t size,
                         bool ok, const std::string& info) {
    // The time is taken here, so a job that came through submit carries the moment its printing
    // attempt ended, not its arrival.
    journal_.add(JobRecord{.t = local_time_text(clock().wall_now()),
                           .printer = printer,
                           .proto = proto,
                           .peer = peer,
                           .size = size,
                           .ok = ok,
                           .info = info});
    log_record(ok ? Level::Info : Level::Error,
               fmt::format("{} {} от {} → «{}»: {} байт, {}", proto, ok ? "OK" : "ОШИБКА", peer, printer, size, info));
}

std::string Kestrelink::display_name(const std::string& name) const {
    return display_name_in(printer_entry(cfg, name), name);
}

// A title of "  Office " gives "Office"; a missing one or "   " gives `name` unchanged.
std::string display_name_in(const Json& entry, const std::string& name) {
    std::string trimmed = strip(entry.get<PrinterSettings>().title.value_or(""));
    return trimmed.empty() ? name : trimmed;
}

std::vector<JobRecord> Kestrelink::jobs_copy(size_t n) const {
    return journal_.newest(n);
}

DriverPackage Kestrelink::driver_package(const std::string& driver) {
    return drivers_.driver_package(driver);
}

void Kestrelink::update_loop() {
    // A true result means stop was signalled, which ends the loop without waiting out the delay.
    if (stop_.wait(FIRST_CHECK_DELAY)) return;
    while (true) {
        const UpdateState st = updater.check().get<UpdateState>();
        // Read again on each round, unlike the feed, so switching it takes effect at the next
        // check.
        const bool auto_update = setting_flag(cfg, "auto_update");
        if (st.available.value_or(false) && auto_update) {
            log_info("Есть обновление {} — ставлю", st.latest.value_or(""));
            // Runs on this thread. If it returns, the service goes on and the next round checks
            // again after CHECK_INTERVAL.
            updater.install([this] { shutdown(); });
        } else if (st.error && !st.error->empty()) {
            log_info("Проверка обновлений: {}", *st.error);
        }
        if (stop_.wait(CHECK_INTERVAL)) return;
    }
}

void Kestrelink::shutdown() {
    log_info("Служба останавливается для обновления");
    stop_.set();
    // The installer replaces the program's files: no listener is closed and no thread joined,
    // the process simply ends.
    platform::exit_process(0);
}

void Kestrelink::install_update() {
    threads_.start("update-install", [this] { updater.install([this] { shutdown(); }); });
}

void Kestrelink::submit(const std::string& printer, const JobData& data, const std::string& proto,
                        const std::string& peer, const std::optional<std::string>& docname) {
    // An empty job leaves no trace: nothing is printed, recorded or logged.
    if (data.size() == 0) return;
    // Without a document name, an LPD job from peer "PC7" is titled "LPD от PC7".
    const std::string document = docname && !docname->empty() ? *docname : proto + " от " + peer;
    bool ok = false;
    std::string info;
    // A printing failure is not passed to the caller: its text becomes the info of a record with
    // ok false. ok turns true only after print_raw has returned a job number.
    try {
        info = "задание №" + std::to_string(print_raw(printer, data, document));
        ok = true;
    } catch (const std::exception& e) {
        info = e.what();
    } catch (...) {
        info = "неизвестная ошибка";
    }
    // Printing went by the spooler name; the record carries the name people see.
    add_job(display_name(printer), proto, peer, data.size(), ok, info);
}

std::shared_ptr<const std::vector<SpoolerEntry>> Kestrelink::printers() const {
    auto scan = printers_.load();
    // Points at the list but shares ownership of the whole scan, so a caller's list stays valid
    // and unchanged after a refresh swaps printers_.
    return {scan, &scan->list};
}

std::set<std::string> Kestrelink::present() const {
    // Held for the whole loop, so the names all come from one enumeration.
    const auto list = printers();
    std::set<std::string> names;
    for (const SpoolerEntry& p : *list)
        names.insert(p.name);
    return names;
}

// Empty when no enabled and present printer has this queue name, Windows name or title; case and
// surrounding blanks of `queue` are ignored.
std::optional<std::string> Kestrelink::_lpd_printer(const std::string& queue) {
    return lpd_._lpd_printer(queue);
}

}  // namespace kestrelink
