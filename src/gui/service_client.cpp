/*
 * Carries the window's requests to the local service through the Api's get and post, blocking the
 * calling thread until the reply is there. The two reads hand the result of get to a converter.
 * Every action goes through send(), which turns a refused reply into an exception and otherwise
 * runs the callback before it returns. The test page and the update install switch that callback
 * off.
 */
#include "gui/service_client.h"

#include <chrono>

#include "common/lenient_status.h"
#include "common/record_fields.h"
#include "common/refusal.h"
#include "util/errors.h"

namespace kestrelink::gui {

namespace {

using namespace std::chrono_literals;

// The service waits up to 60 s for a test page; the window a little longer for its answer.
constexpr std::chrono::seconds TEST_PAGE_TIMEOUT = 70s;
constexpr std::chrono::seconds CHECK_TIMEOUT = 60s;
constexpr std::chrono::seconds INSTALL_TIMEOUT = 600s;
constexpr std::chrono::seconds FOLDER_TIMEOUT = 180s;
constexpr std::chrono::seconds REVOKE_TIMEOUT = 120s;

}  // namespace

ServiceClient::ServiceClient(std::shared_ptr<const Api> api, Changed changed)
    : api_(std::move(api)), changed_(std::move(changed)) {}

Json ServiceClient::send(const std::string& path, const Json& body, std::chrono::seconds timeout, bool changes) const {
    Json reply = api_->post(path, body, timeout);
    // The refusal is tested before the callback, so a refused request announces no change, and a
    // caller that gets a reply need not look for an error in it.
    if (const auto refused = refusal_of(reply)) throw RuntimeError(*refused);
    if (changes && changed_) changed_();
    return reply;
}

std::optional<ServiceStatus> ServiceClient::status() const {
    // Reads bypass send(), so no refusal is looked for and no callback runs; fetch_status takes
    // both an exception and an empty result as no answer.
    return read_status_leniently(api_->get("/api/status"));
}

std::string ServiceClient::log(int lines) const {
    return json_text(api_->get("/api/log?lines=" + std::to_string(lines)));
}

void ServiceClient::set_setting(const std::string& key, bool value) const {
    // The key becomes the field name: set_setting("discovery", true) posts {"discovery": true}.
    send("/api/settings", Json{{key, value}}, Api::POST_TIMEOUT);
}

void ServiceClient::refresh_printers() const {
    send("/api/refresh", nullptr, Api::POST_TIMEOUT);
}

void ServiceClient::share_printer(const std::string& name, bool enabled) const {
    send("/api/printer", Json{{"name", name}, {"enabled", enabled}}, Api::POST_TIMEOUT);
}

void ServiceClient::configure_printer(const Json& request) const {
    send("/api/printer", request, Api::POST_TIMEOUT);
}

void ServiceClient::test_page(const std::string& name) const {
    send("/api/test", Json{{"name", name}}, TEST_PAGE_TIMEOUT, false);
}

void ServiceClient::check_update() const {
    send("/api/update/check", Json::object(), CHECK_TIMEOUT);
}

void ServiceClient::install_update() const {
    send("/api/update/install", Json::object(), INSTALL_TIMEOUT, false);
}

std::string ServiceClient::add_folder(const std::string& path, const std::string& name, const std::string& rights,
                                      bool use_code) const {
    const Json reply =
        send("/api/folder/add", Json{{"path", path}, {"name", name}, {"rights", rights}, {"use_code", use_code}},
             FOLDER_TIMEOUT);
    // The callback has already run by the time the name is returned.
    return text_or(reply, "name");
}

void ServiceClient::change_folder(const std::string& name, const std::string& rights, bool use_code) const {
    send("/api/folder/update", Json{{"name", name}, {"rights", rights}, {"use_code", use_code}}, FOLDER_TIMEOUT);
}

void ServiceClient::renew_code(const std::string& name) const {
    // Same path as change_folder; the body carries new_code and leaves out rights and use_code.
    send("/api/folder/update", Json{{"name", name}, {"new_code", true}}, Api::POST_TIMEOUT);
}

void ServiceClient::remove_folder(const std::string& name) const {
    send("/api/folder/remove", Json{{"name", name}}, FOLDER_TIMEOUT);
}

void ServiceClient::revoke_client(const std::string& name, const Json& client) const {
    send("/api/folder/revoke", Json{{"name", name}, {"client", client}}, REVOKE_TIMEOUT);
}

}  // namespace kestrelink::gui
