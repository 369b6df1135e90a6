// The typed client: what each request sends, what it gives back, and when it asks for a new status.
#include "gui/service_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "gui/fake_api.h"
#include "util/errors.h"

namespace kestrelink::gui {
namespace {

using namespace std::chrono_literals;

// Runs the typed client against an in-memory API that records each call and gives the answers a
// test has set. A request leaves its method, path, body and timeout in that record, and the
// callback handed to the client counts how often it asks for a new status. The count goes up only
// after an accepted change; a refusal or a failure comes out as an exception and leaves it alone.
// The members depend on their order, since the client is built from the API and the counter
// declared before it.
class ServiceClientTest : public ::testing::Test {
protected:
    std::shared_ptr<test::FakeApi> api = std::make_shared<test::FakeApi>();
    int changes = 0;
    ServiceClient service{api, [this] { ++changes; }};
};

// Two requests expect no new status although they succeed: the test page and the update install.
// The timeouts go from 30 seconds for a setting to 600 for the install.
TEST_F(ServiceClientTest, EachRequestSendsItsPathBodyAndTimeOutAndAChangeAsksForAStatus) {
    struct Case {
        const char* what;
        std::function<void(const ServiceClient&)> call;
        const char* path;
        // Null and an empty object are different bodies here: the printer list is refreshed with
        // null, an update check sends {}.
        Json body;
        std::chrono::seconds timeout;
        bool changes;
    };
    const Case cases[] = {
        {"a setting", [](const auto& s) { s.set_setting("discovery", false); }, "/api/settings",
         Json{{"discovery", false}}, 30s, true},
        {"the printer list", [](const auto& s) { s.refresh_printers(); }, "/api/refresh", nullptr, 30s, true},
        {"sharing", [](const auto& s) { s.share_printer("POS-80", true); }, "/api/printer",
         Json{{"name", "POS-80"}, {"enabled", true}}, 30s, true},
        {"printer settings",
         [](const auto& s) {
             s.configure_printer(Json{{"name", "POS-80"}, {"port", 9101}});
         },
         "/api/printer", Json{{"name", "POS-80"}, {"port", 9101}}, 30s, true},
        {"a test page", [](const auto& s) { s.test_page("Кухня"); }, "/api/test", Json{{"name", "Кухня"}}, 70s, false},
        {"an update check", [](const auto& s) { s.check_update(); }, "/api/update/check", Json::object(), 60s, true},
        {"an update install", [](const auto& s) { s.install_update(); }, "/api/update/install", Json::object(), 600s,
         false},
        {"new rights", [](const auto& s) { s.change_folder("Фото", "read", false); }, "/api/folder/update",
         Json{{"name", "Фото"}, {"rights", "read"}, {"use_code", false}}, 180s, true},
        {"a new code", [](const auto& s) { s.renew_code("Фото"); }, "/api/folder/update",
         Json{{"name", "Фото"}, {"new_code", true}}, 30s, true},
        {"a folder closed", [](const auto& s) { s.remove_folder("Фото"); }, "/api/folder/remove",
         Json{{"name", "Фото"}}, 180s, true},
        {"a client dropped", [](const auto& s) { s.revoke_client("Фото", "c-1"); }, "/api/folder/revoke",
         Json{{"name", "Фото"}, {"client", "c-1"}}, 120s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record and the counter run on through the table, so each case looks at the
        // difference it made.
        const size_t before = api->calls().size();
        const int changes_before = changes;
        c.call(service);
        const auto calls = api->calls();
        // Exactly one request per call; this also guards the back() calls below.
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().method, "POST");
        EXPECT_EQ(calls.back().path, c.path);
        // Comparing the dumps as text keeps null and {} apart and prints both bodies in full on a
        // mismatch.
        EXPECT_EQ(json_dump(calls.back().body), json_dump(c.body));
        EXPECT_EQ(calls.back().timeout, c.timeout);
        EXPECT_EQ(changes - changes_before, c.changes ? 1 : 0);
    }
}

// The three cases set the same path in turn, each replacing the answer before it. The texts show
// where the words come from: the service's error field, a stock phrase when there is none, or the
// failed call itself.
TEST_F(ServiceClientTest, ARefusalOrAFailureThrowsAndAsksForNoStatus) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* text;
    };
    const Case cases[] = {
        {"the service's words",
         [&] {
             api->answer("/api/settings", Json{{"ok", false}, {"error", "нет места"}});
         },
         "нет места"},
        {"a refusal without words",
         [&] {
             api->answer("/api/settings", Json{{"ok", false}});
         },
         "не получилось"},
        {"an error status", [&] { api->fail("/api/settings", "занято"); }, "занято"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        try {
            service.set_setting("discovery", true);
            // Reached only when the request did not throw. It records a failure without throwing,
            // so the handler below does not swallow it.
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        // The counter is never reset, so zero here covers the earlier cases as well.
        EXPECT_EQ(changes, 0);
    }
}

// The service may pick another name than the one asked for: «Фото» goes out and «Фото_2» comes
// back, and the caller gets the latter.
TEST_F(ServiceClientTest, AnOpenedFolderGivesTheNameTheServiceChose) {
    api->answer("/api/folder/add", Json{{"ok", true}, {"name", "Фото_2"}});
    EXPECT_EQ(service.add_folder("/srv/фото", "Фото", "change", true), "Фото_2");
    EXPECT_EQ(json_dump(api->calls().back().body),
              json_dump(Json{{"path", "/srv/фото"}, {"name", "Фото"}, {"rights", "change"}, {"use_code", true}}));
    EXPECT_EQ(api->calls().back().timeout, 180s);
    EXPECT_EQ(changes, 1);
    // An accepted answer without a name gives an empty string, not an error.
    api->answer("/api/folder/add", Json{{"ok", true}});
    EXPECT_EQ(service.add_folder("/srv/фото", "Фото", "read", false), "");
}

// The number of lines travels in the query, the answer is plain text rather than an object, and
// reading it asks for no new status.
TEST_F(ServiceClientTest, TheLogComesAsTextForTheLinesAsked) {
    api->answer("/api/log?lines=7", "строка");
    EXPECT_EQ(service.log(7), "строка");
    EXPECT_EQ(api->count("GET", "/api/log?lines=7"), 1u);
    EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace kestrelink::gui
