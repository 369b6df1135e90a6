// The locked readers of the configuration: values exactly as stored, the same answers the
// hand-written walks give for missing keys and for entries or maps that are no objects.
#include "common/config_read.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "support/temp_dir.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;

class ConfigRead : public ::testing::Test {
protected:
    // A configuration whose data is `text` alone (no defaults).
    Config& with(const std::string& text) {
        cfg.data = json_parse(text);
        return cfg;
    }

    test::TempDir dir;
    Config cfg{(dir / "config.json").string()};
};

TEST_F(ConfigRead, ValuesAsStoredAndFallbacks) {
    using Read = std::function<Json(Config&)>;
    struct Case {
        const char* what;
        const char* data;
        Read read;
        Json expect;
    };
    const char* kitchen = R"({"allow_from": ["10.0.0.0/8"], "panel_port": "8100",
        "printers": {"Кухня": {"enabled": 1, "port": "9100", "title": " Кухня "}, "Бар": 5}})";
    const Case cases[] = {
        {"setting of any kind", kitchen, [](Config& c) { return setting(c, "allow_from"); }, {"10.0.0.0/8"}},
        {"setting kept as text", kitchen, [](Config& c) { return setting(c, "panel_port"); }, "8100"},
        {"missing setting", kitchen, [](Config& c) { return setting(c, "lpd_port"); }, nullptr},
        {"missing setting, fallback", kitchen, [](Config& c) { return setting(c, "lpd_port", 515); }, 515},
        {"stored null is no fallback", R"({"lpd_port": null})", [](Config& c) { return setting(c, "lpd_port", 515); },
         nullptr},
        {"entry",
         kitchen,
         [](Config& c) { return printer_entry(c, "Кухня"); },
         {{"enabled", 1}, {"port", "9100"}, {"title", " Кухня "}}},
        {"no entry", kitchen, [](Config& c) { return printer_entry(c, "Зал"); }, Json::object()},
        {"entry no object", kitchen, [](Config& c) { return printer_entry(c, "Бар"); }, Json::object()},
        {"name matched exactly", kitchen, [](Config& c) { return printer_entry(c, "кухня"); }, Json::object()},
        {"entry value", kitchen, [](Config& c) { return printer_value(c, "Кухня", "title"); }, " Кухня "},
        {"missing entry value", kitchen, [](Config& c) { return printer_value(c, "Кухня", "queue"); }, nullptr},
        {"entry value, fallback", kitchen, [](Config& c) { return printer_value(c, "Кухня", "queue", "q"); }, "q"},
        {"value of an entry no object", kitchen, [](Config& c) { return printer_value(c, "Бар", "port", 0); }, 0},
        {"map with every entry as stored", kitchen, [](Config& c) { return printers_map(c); },
         json_parse(R"({"Кухня": {"enabled": 1, "port": "9100", "title": " Кухня "}, "Бар": 5})")},
        {"map no object", R"({"printers": [1]})", [](Config& c) { return printers_map(c); }, Json::object()},
        {"entry in a map no object", R"({"printers": ["Кухня"]})", [](Config& c) { return printer_entry(c, "Кухня"); },
         Json::object()},
        {"no map", "{}", [](Config& c) { return printers_map(c); }, Json::object()},
        {"value without a map", "{}", [](Config& c) { return printer_value(c, "Кухня", "port"); }, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.read(with(c.data)), c.expect) << c.what;
}

TEST_F(ConfigRead, FlagIsTheTruthValueAndFalseWhenMissing) {
    struct Case {
        const char* data;
        bool flag;
    };
    const Case cases[] = {
        {R"({"discovery": true})", true},
        {R"({"discovery": "no"})", true},
        {R"({"discovery": 2})", true},
        {R"({"discovery": [0]})", true},
        {R"({"discovery": false})", false},
        {R"({"discovery": null})", false},
        {R"({"discovery": 0})", false},
        {R"({"discovery": ""})", false},
        {R"({"discovery": []})", false},
        {R"({"discovery": {}})", false},
        {"{}", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(setting_flag(with(c.data), "discovery"), c.flag) << c.data;
}

TEST_F(ConfigRead, ShownSettingsInTheStatusOrderAsStored) {
    with(R"({"panel_port": "8123", "lpd_port": 515, "lpd_enabled": 0, "discovery": "да", "admin_password": "x",
             "share_drivers": false, "auto_update": true, "scan_extra": ["a"]})");
    EXPECT_EQ(json_dump(shown_settings(cfg)),
              R"({"lpd_enabled": 0, "lpd_port": 515, "panel_port": "8123", "auto_share_new": null, )"
              R"("discovery": "да", "share_drivers": false, "auto_update": true, "scan_extra": ["a"]})");
}

TEST_F(ConfigRead, ReadersWaitForTheLockAndMayBeCalledByItsHolder) {
    std::atomic<bool> read{false};
    std::thread reader;
    {
        std::lock_guard hold(cfg.lock);
        // The holder reads too: the lock is re-entrant.
        EXPECT_EQ(setting(cfg, "lpd_port"), 515);
        reader = std::thread([&] {
            printers_map(cfg);
            read = true;
        });
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(read);
    }
    reader.join();
    EXPECT_TRUE(read);
}

}  // namespace
}  // namespace kestrelink
