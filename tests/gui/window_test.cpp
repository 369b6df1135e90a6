#include "gui/window.h"

#include <gtest/gtest.h>

#include "fakes/fake_elevation.h"

namespace kestrelink::gui {
namespace {

// Only a token known to be no elevated half of a split logon lets the window answer `send`.
TEST(WindowSend, AnsweredOnlyWithoutElevatedRights) {
    test::FakeElevation elevation;
    const struct {
        std::optional<uint32_t> token;
        bool answers;
    } cases[] = {
        {platform::TOKEN_ELEVATION_DEFAULT, true},
        {platform::TOKEN_ELEVATION_LIMITED, true},
        {platform::TOKEN_ELEVATION_FULL, false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        elevation.token_type = c.token;
        EXPECT_EQ(answers_send(), c.answers) << c.token.value_or(0);
    }
}

}  // namespace
}  // namespace kestrelink::gui
