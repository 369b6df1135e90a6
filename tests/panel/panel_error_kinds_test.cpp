// How the window's API answers each kind of failure: the refusals the window shows as they are
// (400, and 403 for a caller without rights) and every other kind as a 500 that names the kind.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "panel/panel_world.h"
#include "util/errors.h"

namespace kestrelink::test {
namespace {

class PanelErrorKinds : public ::testing::Test, public PanelWorld {};

TEST_F(PanelErrorKinds, EachKindHasItsStatusAndShownName) {
    windows(Json::array({{{"name", "Кухня"}, {"port", "USB001"}, {"driver", "Generic / Text Only"}}}));
    start();
    struct Case {
        std::function<void()> raise;  // what the test page tool's run throws
        int status;
        std::string error;
    };
    const Case cases[] = {
        {[] { throw ValidationError("плохо"); }, 400, "плохо"},
        {[] { throw LookupError::key("name"); }, 400, "'name'"},
        {[] { throw RuntimeError("не вышло"); }, 400, "не вышло"},
        {[] { throw PermissionError("нельзя"); }, 403, "нельзя"},
        {[] { throw NotFoundError("нет"); }, 500, "LookupError: нет"},
        {[] { throw TimeoutError("долго"); }, 500, "TimeoutError: долго"},
        {[] { throw OsError(13, "отказано"); }, 500, "OSError: отказано"},
        {[] { throw TypeError("не то"); }, 500, "TypeError: не то"},
        {[] { throw Error("что-то"); }, 500, "Error: что-то"},
        {[] { throw std::runtime_error("чужая"); }, 500, "Error: чужая"},
    };
    for (const Case& c : cases) {
        procs.answer = [&c](const FakeProcesses::Call&) -> platform::RunResult {
            c.raise();
            return {0, "", ""};
        };
        const HttpReply r = api("/api/test", Json{{"name", "Кухня"}});
        EXPECT_EQ(r.status, c.status) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST_F(PanelErrorKinds, NlohmannTypeErrorShowsAsTypeError) {
    windows(Json::array({{{"name", "Кухня"}, {"port", "USB001"}, {"driver", "Generic / Text Only"}}}));
    start();
    procs.answer = [](const FakeProcesses::Call&) -> platform::RunResult {
        return {Json("текст").get<uint32_t>(), "", ""};
    };
    const HttpReply r = api("/api/test", Json{{"name", "Кухня"}});
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.error().rfind("TypeError: [json.exception.type_error.", 0), 0u) << r.error();
}

}  // namespace
}  // namespace kestrelink::test
