// The table of configuration keys: what the window's settings request may change, and how, and
// what the status shows, as the API names them.
#include "common/config_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kestrelink {
namespace {

// Compares vectors, so the order is checked along with the names. A key moved within the table
// fails here even if its conversion is unchanged.
TEST(ConfigKeys, SettableKeysInStoredOrderWithTheirConversion) {
    std::vector<std::pair<std::string, SettingChange>> settable;
    for (const ConfigKey& k : SETTABLE_KEYS())
        settable.emplace_back(k.name, k.change);
    using enum SettingChange;
    // lpd_port and panel_port are missing on purpose of the check: the status shows them, but a
    // settings request cannot change them. Text is the conversion of scan_extra alone.
    EXPECT_EQ(settable, (std::vector<std::pair<std::string, SettingChange>>{{"lpd_enabled", Truth},
                                                                            {"auto_share_new", Truth},
                                                                            {"discovery", Truth},
                                                                            {"share_drivers", Truth},
                                                                            {"auto_update", Truth},
                                                                            {"scan_extra", Text}}));
}

// These are the settable keys in the same order, with the two ports placed after lpd_enabled. A
// key added to the shown ones has to be entered here at its exact position.
TEST(ConfigKeys, ShownKeysInTheStatusOrder) {
    std::vector<std::string> shown;
    for (const ConfigKey& k : SHOWN_KEYS())
        shown.push_back(k.name);
    EXPECT_EQ(shown, (std::vector<std::string>{"lpd_enabled", "lpd_port", "panel_port", "auto_share_new", "discovery",
                                               "share_drivers", "auto_update", "scan_extra"}));
}

}  // namespace
}  // namespace kestrelink
