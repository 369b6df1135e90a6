// The answer of the elevated run: its three forms both ways, and the window's reading of
// anything else a result file may hold.
#include "common/admin_job_result.h"

#include <gtest/gtest.h>

namespace kestrelink {
namespace {

TEST(AdminJobResult, ThreeFormsBothWays) {
    struct Case {
        AdminJobResult result;
        const char* text;
    };
    const Case cases[] = {
        {{.ok = true, .title = "Склад (KASSA-1)", .driver = "POS-80"},
         R"j({"ok": true, "title": "Склад (KASSA-1)", "driver": "POS-80"})j"},
        {{.ok = true}, R"({"ok": true})"},
        {{.ok = false, .error = "нужны права администратора — установка отменена"},
         R"({"ok": false, "error": "нужны права администратора — установка отменена"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_dump(to_json(c.result)), c.text);
        EXPECT_EQ(json_parse(c.text).get<AdminJobResult>(), c.result) << c.text;
    }
}

// Only an "ok" that is exactly false is a failure.
TEST(AdminJobResult, OtherContentIsReadWithoutRefusal) {
    struct Case {
        const char* text;
        AdminJobResult read;
    };
    const Case cases[] = {
        {R"({"ok": false})", {.ok = false, .error = "не получилось"}},
        {R"({"ok": false, "error": ""})", {.ok = false, .error = "не получилось"}},
        {R"({"ok": false, "error": 5})", {.ok = false, .error = "5"}},
        {R"({"ok": 0, "error": "x"})", {.ok = true}},
        {R"({"title": 5, "driver": "D"})", {.ok = true, .driver = "D"}},
        {R"([false])", {.ok = true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_parse(c.text).get<AdminJobResult>(), c.read) << c.text;
}

}  // namespace
}  // namespace kestrelink
