// The locked readers of the configuration: values of their key's kind exactly as stored, the
// key's default (and one warning) for a value of another kind, and the same answers the
// hand-written walks gave for missing keys and for entries that are no objects.
#include "common/config_read.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "common/constants.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;

class ConfigRead : public ::testing::Test {
protected:
    // A configuration whose data is `text` alone (no defaults).
    Config& with(const std::string& text) {
        // Replaces everything the constructor put there, so a key absent from the text is truly
        // missing. The same store is returned for use within a call, and each call discards the
        // data of the one before.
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
    // The entry holds 1 for a flag, a port as text and a title with blanks, so a reader that
    // converted or trimmed anything would be caught. "Бар" is no object and must read as an empty
    // entry.
    const char* kitchen = R"({"allow_from": "10.0.0.0/8", "panel_port": "8100",
        "printers": {"Кухня": {"enabled": 1, "port": "9100", "title": " Кухня "}, "Бар": 5}})";
    // A missing key gives the caller's fallback, or null without one. A stored null is a value of
    // the wrong kind instead: lpd_port null yields the table's 515 although the caller offered
    // 616. A key outside the table has no kind to check and comes back as stored.
    const Case cases[] = {
        {"text setting", kitchen, [](Config& c) { return setting(c, "allow_from"); }, "10.0.0.0/8"},
        {"setting kept as text", kitchen, [](Config& c) { return setting(c, "panel_port"); }, "8100"},
        {"missing setting", kitchen, [](Config& c) { return setting(c, "lpd_port"); }, nullptr},
        {"missing setting, fallback", kitchen, [](Config& c) { return setting(c, "lpd_port", 515); }, 515},
        {"stored null is the default, not the fallback", R"({"lpd_port": null})",
         [](Config& c) { return setting(c, "lpd_port", 616); }, 515},
        {"key the table does not know", R"({"extra": [1]})", [](Config& c) { return setting(c, "extra"); },
         Json::array({1})},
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

// Truth goes by emptiness and not by meaning: the text "no" is true because it is not empty, and
// [0] is true because it has an element. A missing key is false whatever default the table holds.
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

TEST_F(ConfigRead, ShownSettingsInTheStatusOrderAsTheReadersGiveThem) {
    with(R"({"panel_port": "8123", "lpd_port": 515, "lpd_enabled": 0, "discovery": "да", "admin_password": "x",
             "share_drivers": false, "auto_update": true, "scan_extra": ["a"]})");
    // The text "8123" stays text, the missing auto_share_new shows as null, and the list in
    // scan_extra is replaced by its default "". The password in the data does not appear, as it is
    // not among the shown keys.
    EXPECT_EQ(json_dump(to_json(shown_settings(cfg))),
              R"({"lpd_enabled": 0, "lpd_port": 515, "panel_port": "8123", "auto_share_new": null, )"
              R"("discovery": "да", "share_drivers": false, "auto_update": true, "scan_extra": ""})");
}

// Whatever a reader could convert before there was a check is of its key's kind and stays as
// stored, without a word.
TEST_F(ConfigRead, ValuesOfTheirKindStayAsStored) {
    struct Case {
        const char* key;
        Json stored;
    };
    // Text that converts to a number is good enough for a port, with blanks and a sign, and so is
    // a number far out of range. Flags accept every kind, so null suits auto_update although it
    // would not suit panel_port.
    const Case cases[] = {
        {"panel_port", "8100"},       {"panel_port", " +8100 "},
        {"panel_port", 8100.9},       {"panel_port", true},
        {"panel_port", -5},           {"lpd_port", "99999999999999999999"},  // out of range, not of the wrong kind
        {"first_raw_port", 1e30},     {"lpd_enabled", "no"},
        {"discovery", Json::array()}, {"auto_update", nullptr},
        {"admin_password", ""},       {"allow_from", " 10.0.0.0/8, fd00::/8"},
        {"update_feed", ""},          {"printers", Json::object()},
        {"folders", {{"Общая", 1}}},
    };
    for (const Case& c : cases) {
        test::LogCapture logs;
        // Warnings are given once per key and store, so a store shared by the cases could hide a
        // warning that an earlier case had used up.
        Config fresh((dir / "fresh.json").string());
        fresh.data[c.key] = c.stored;
        EXPECT_EQ(setting(fresh, c.key), c.stored) << c.key << " " << c.stored;
        EXPECT_TRUE(logs.records().empty()) << c.key << " " << c.stored;
    }
}

// A value of another kind stands for the key's default (allow_from: for this computer alone), is
// logged once per key while the store lives, and stays in the store, so a save keeps it.
TEST_F(ConfigRead, WrongKindsStandForTheDefaultWithOneWarningPerKey) {
    struct Case {
        const char* key;
        // What the store holds, before and after the reads.
        Json stored;
        // What the readers hand out in its place.
        Json used;
    };
    // Text must convert as a whole number to pass for a port, so "1.5" is refused while the number
    // 8100.9 is accepted in the test above. For allow_from the substitute admits loopback only, so
    // a damaged setting does not open access to everyone.
    const Case cases[] = {
        {"panel_port", "abc", 8100},
        {"panel_port", "1.5", 8100},
        {"panel_port", nullptr, 8100},
        {"panel_port", Json::array({8100}), 8100},
        {"lpd_port", Json::object(), 515},
        {"first_raw_port", "", 9100},
        {"admin_password", 5, ""},
        {"admin_password", nullptr, ""},
        {"allow_from", 5, "127.0.0.1"},
        {"allow_from", Json::array({"10.0.0.0/8"}), "127.0.0.1"},
        {"update_feed", 7, FEED},
        {"scan_extra", Json::array({"a"}), ""},
        {"printers", Json::array(), Json::object()},
        {"printers", "Кухня", Json::object()},
        {"folders", 1, Json::object()},
        {"folder_clients", nullptr, Json::object()},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.key) + " " + json_dump(c.stored);
        test::LogCapture logs;
        Config fresh((dir / "fresh.json").string());
        fresh.data[c.key] = c.stored;
        EXPECT_EQ(setting(fresh, c.key), c.used) << what;
        // The second read must give the same substitute, now without a warning.
        EXPECT_EQ(setting(fresh, c.key), c.used) << what;
        // Other readers reach the same values by their own paths, and what was already warned
        // about has to hold for them too.
        shown_settings(fresh);
        printers_map(fresh);
        const auto records = logs.records();
        // Must stop the test on failure, because the lines below index the first record.
        ASSERT_EQ(records.size(), 1u) << what;
        EXPECT_EQ(records[0].level, Level::Warning) << what;
        EXPECT_NE(records[0].message.find(std::string("«") + c.key + "»"), std::string::npos) << records[0].message;
        // The substitute goes to the caller alone; the stored value is not overwritten.
        EXPECT_EQ(fresh.data[c.key], c.stored) << what;
    }
}

TEST_F(ConfigRead, WarningNamesTheKeyAndWhatIsTakenInstead) {
    test::LogCapture logs;
    with(R"({"panel_port": "abc", "allow_from": 5, "update_feed": 7})");
    setting(cfg, "panel_port");
    setting(cfg, "allow_from");
    setting(cfg, "update_feed");
    std::vector<std::string> messages;
    for (const auto& r : logs.records())
        messages.push_back(r.message);
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Настройка «panel_port» в config.json не того типа — беру значение по умолчанию 8100",
                            "Настройка «allow_from» в config.json не того типа — беру \"127.0.0.1\"",
                            std::string("Настройка «update_feed» в config.json не того типа — беру значение по "
                                        "умолчанию \"") +
                                FEED + "\""}));
}

// The store keeps what the file holds: a save after the reads writes the user's values back.
TEST_F(ConfigRead, ASaveKeepsTheValuesOfTheWrongKind) {
    const std::string path = (dir / "hand.json").string();
    const std::string text = R"({"panel_port": "abc", "allow_from": 5, "printers": ["Кухня"]})";
    // The file must exist before the store is made, since the constructor loads it.
    test::write_file(path, text);
    Config hand(path);
    EXPECT_EQ(setting(hand, "panel_port"), 8100);
    EXPECT_EQ(printers_map(hand), Json::object());
    // Both reads above were answered with substitutes. Had either been put into the store, this
    // save would replace the user's value in the file.
    hand.save();
    const Json saved = json_parse(test::read_file(path));
    const Json written = json_parse(text);
    // Goes through the keys of the original text only, so the saved file may hold further ones
    // without failing the test.
    for (const auto& [key, value] : written.items())
        EXPECT_EQ(saved[key], value) << key;
}

// Who checks a map of the copy a change makes and changes it gets that copy's map, or none (and
// the one warning) when the value is no map, which then stays as it is.
TEST_F(ConfigRead, MapToChangeIsTheMapOfTheCopyOrNone) {
    test::LogCapture logs;
    std::lock_guard hold(cfg.lock);
    Json next = json_parse(R"({"printers": {"Кухня": {"port": 9100}}})");
    // The result points into next, so an entry added through it shows up in next at once. It must
    // not be used after next is assigned again below.
    Json* map = map_to_change(cfg, next, "printers");
    ASSERT_NE(map, nullptr);
    (*map)["Зал"] = Json::object();
    EXPECT_TRUE(next["printers"].contains("Зал"));

    // A missing map is created empty in the copy, so a caller needs no case of its own for a first
    // entry.
    next = Json::object();
    ASSERT_NE(map_to_change(cfg, next, "printers"), nullptr);
    EXPECT_EQ(next["printers"], Json::object());

    next = json_parse(R"({"printers": ["Кухня"]})");
    // Null tells the caller to leave the value alone. The second call repeats that answer, and the
    // count below shows that it adds no second warning.
    EXPECT_EQ(map_to_change(cfg, next, "printers"), nullptr);
    EXPECT_EQ(map_to_change(cfg, next, "printers"), nullptr);
    EXPECT_EQ(next["printers"], Json::array({"Кухня"}));
    EXPECT_EQ(logs.count("«printers»"), 1u);
}

// The main thread holds the lock while a second one tries to read. The flag may change only after
// the lock is released.
TEST_F(ConfigRead, ReadersWaitForTheLockAndMayBeCalledByItsHolder) {
    // Atomic because both threads use it, and one may write while the other reads.
    std::atomic<bool> read{false};
    // Declared outside the block so that it can be joined after the lock is gone.
    std::thread reader;
    {
        std::lock_guard hold(cfg.lock);
        // The holder reads too: the lock is re-entrant.
        EXPECT_EQ(setting(cfg, "lpd_port"), 515);
        reader = std::thread([&] {
            printers_map(cfg);
            read = true;
        });
        // Gives the thread time to reach the lock. A slow start cannot fail the test, because the
        // flag is then still false.
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(read);
    }
    // Must come after the block: joining while the lock is held would wait for ever on a reader
    // that is itself waiting for the lock.
    reader.join();
    EXPECT_TRUE(read);
}

}  // namespace
}  // namespace kestrelink
