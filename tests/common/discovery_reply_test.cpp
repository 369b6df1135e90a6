// The answer to a discovery probe: seven keys both ways, and how an answer of any computer is
// read.
#include "common/discovery_reply.h"

#include <gtest/gtest.h>

#include "support/printer_records.h"
#include "util/errors.h"

namespace kestrelink {
namespace {

// Fixes the JSON form of a DiscoveryReply in both directions. The exact text is compared, key
// order included, and the same record must come back from it; then a table of odd objects goes
// through json_parse and get, where unusable values fall back to defaults. A bare string is the
// shape that still throws.
TEST(DiscoveryReply, WritesItsKeysInOrderAndReadsThemBack) {
    const DiscoveryReply r = test::discovery_reply("KASSA-1", "5f0c-guid", 8100);
    EXPECT_EQ(json_dump(to_json(r)),
              R"({"kl": 1, "host": "KASSA-1", "host_id": "5f0c-guid", "version": "1.3.4", "panel": 8100, "n": 1, )"
              R"("f": 0})");
    EXPECT_EQ(to_json(r).get<DiscoveryReply>(), r);
}

TEST(DiscoveryReply, AnyAnswerIsReadWithoutRefusal) {
    struct Case {
        const char* sent;
        DiscoveryReply read;
    };
    // A missing kl reads as 0, though a default record has 1. Numbers are coerced: " 8101 " gives
    // 8101 and 8100.9 gives 8100.
    const Case cases[] = {
        {R"({})", DiscoveryReply{.kl = 0}},
        {R"({"kl": 1, "panel": 0, "n": -1, "f": "2"})", DiscoveryReply{}},
        {R"({"kl": 1, "panel": ""})", DiscoveryReply{}},
        {R"({"kl": 1, "panel": null})", DiscoveryReply{}},
        {R"({"kl": 1, "panel": "x"})", DiscoveryReply{}},
        {R"({"kl": 1, "panel": " 8101 "})", DiscoveryReply{.panel = 8101}},
        {R"({"kl": 1, "panel": 8100.9, "host": 7, "version": "1.3.4", "n": 3, "f": 2})",
         DiscoveryReply{.version = "1.3.4", .panel = 8100, .n = 3, .f = 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_parse(c.sent).get<DiscoveryReply>(), c.read) << c.sent;
    EXPECT_THROW(json_parse("\"x\"").get<DiscoveryReply>(), TypeError);
}

}  // namespace
}  // namespace kestrelink
