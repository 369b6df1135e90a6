#pragma once
// The window's typed client of the local service: one method per request the window makes, each
// with its path, body and time-out written here once. The raw exchange is the Api's
// (gui/api.h); what a call throws is what the Api throws, and a reply {"ok": false, "error": text}
// throws RuntimeError with that text ("не получилось" when it has none; common/refusal.h).
//
//   const ServiceClient service(api, [&] { ...schedule a new status... });
//   service.share_printer("POS-80", true);   // then the callback: the service changed
//   const std::string log = service.log(400);
//
// A call that changes the service runs the callback when it succeeded, on the calling thread,
// so whoever shows the service's state fetches it anew; a failed one does not. Any thread may
// call; nothing changes after construction.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/service_status.h"
#include "gui/api.h"
#include "util/json.h"

namespace kestrelink::gui {

class ServiceClient {
public:
    using Changed = std::function<void()>;

    explicit ServiceClient(std::shared_ptr<const Api> api, Changed changed = nullptr);

    // GET /api/status read with read_status_leniently (common/lenient_status.h), so that an older
    // service's reply reads too; none when the reply is no object.
    std::optional<ServiceStatus> status() const;
    // GET /api/log?lines=N: the last `lines` lines of the service log.
    std::string log(int lines) const;

    // POST /api/settings with one configuration key.
    void set_setting(const std::string& key, bool value) const;
    // POST /api/refresh: the service reads its printers again.
    void refresh_printers() const;
    // POST /api/printer {"name", "enabled"}: the printer offered to the network, or withdrawn.
    void share_printer(const std::string& name, bool enabled) const;
    // POST /api/printer with the settings dialog's request (gui/local_view.h printer_request).
    void configure_printer(const Json& request) const;
    // POST /api/test: the Windows test page; the service waits up to 60 s for the printer.
    // Changes nothing the status shows.
    void test_page(const std::string& name) const;
    // POST /api/update/check: the updater asks its feed (up to a minute).
    void check_update() const;
    // POST /api/update/install: the service stops for the installer when it succeeds, so no
    // status follows it.
    void install_update() const;

    // POST /api/folder/add; the name the service gave the folder ("" when the reply has none).
    std::string add_folder(const std::string& path, const std::string& name, const std::string& rights,
                           bool use_code) const;
    // POST /api/folder/update with new rights and whether a code is needed.
    void change_folder(const std::string& name, const std::string& rights, bool use_code) const;
    // POST /api/folder/update: a new access code.
    void renew_code(const std::string& name) const;
    // POST /api/folder/remove.
    void remove_folder(const std::string& name) const;
    // POST /api/folder/revoke: the computer `client` (a ClientId) loses the folder.
    void revoke_client(const std::string& name, const Json& client) const;

private:
    // The reply to a POST that fails as the class says; `changes`: the callback runs after it.
    Json send(const std::string& path, const Json& body, std::chrono::seconds timeout, bool changes = true) const;

    std::shared_ptr<const Api> api_;
    Changed changed_;
};

}  // namespace kestrelink::gui
