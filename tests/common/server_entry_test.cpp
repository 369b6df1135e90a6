// One computer of a scan's list: both forms byte for byte, and how the window reads any entry.
#include "common/server_entry.h"

#include <gtest/gtest.h>

#include "util/errors.h"

namespace kestrelink {
namespace {

TEST(ServerEntry, BothFormsBothWays) {
    const Json listing =
        json_parse(R"({"host": "KASSA-1", "host_id": 7, "version": "1.3.4", "printers": [{"port": 9100}], )"
                   R"("folders": [], "more": true})");
    struct Case {
        ServerEntry entry;
        const char* text;
    };
    const Case cases[] = {
        {{.ip = "192.168.1.20", .panel = 8100, .reply = listing},
         R"({"host": "KASSA-1", "host_id": 7, "version": "1.3.4", "printers": [{"port": 9100}], "folders": [], )"
         R"("more": true, "ip": "192.168.1.20", "panel": 8100})"},
        {{.ip = "192.168.1.21", .panel = 8101, .host = "SKLAD", .error = PANEL_UNREACHABLE},
         R"({"ip": "192.168.1.21", "panel": 8101, "host": "SKLAD", "error": "отозвался, но панель недоступна", )"
         R"("printers": []})"},
        {{.ip = "10.0.0.9", .panel = 8100, .host = 5, .error = PANEL_UNREACHABLE},
         R"({"ip": "10.0.0.9", "panel": 8100, "host": 5, "error": "отозвался, но панель недоступна", "printers": []})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_dump(to_json(c.entry)), c.text);
        EXPECT_EQ(json_parse(c.text).get<ServerEntry>(), c.entry) << c.text;
    }
}

// A key of the answer's named ip or panel keeps its place and takes the scan's value.
TEST(ServerEntry, TheAnswersOwnAddressKeysKeepTheirPlace) {
    const ServerEntry s{.ip = "10.0.0.5", .panel = 8100, .reply = json_parse(R"({"ip": "1.1.1.1", "host": "A"})")};
    EXPECT_EQ(json_dump(to_json(s)), R"({"ip": "10.0.0.5", "host": "A", "panel": 8100})");
}

TEST(ServerEntry, AnyEntryIsReadWithoutRefusal) {
    struct Case {
        const char* text;
        ServerEntry read;
    };
    const Case cases[] = {
        {R"({})", {.reply = Json::object()}},
        {R"({"ip": 5, "panel": "8100", "host": "A"})", {.reply = json_parse(R"({"host": "A"})")}},
        {R"({"error": 1})", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_parse(c.text).get<ServerEntry>(), c.read) << c.text;
    EXPECT_THROW(json_parse("[]").get<ServerEntry>(), TypeError);
}

}  // namespace
}  // namespace kestrelink
