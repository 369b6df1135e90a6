// One printer's settings as config.json holds them: written as a new entry is, read as leniently
// as a hand-edited file needs.
#include "common/printer_settings.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/config_keys.h"

namespace kestrelink {
namespace {

TEST(PrinterSettings, EntriesReadAndWriteBackByteForByte) {
    const char* const entries[] = {
        R"({"enabled": true, "port": 9100, "queue": "kuhnya", "split_idle_ms": 0})",
        R"({"enabled": false, "port": null, "queue": "printer_2", "split_idle_ms": 0})",
        R"({"enabled": true, "port": 9101, "queue": "kassa", "split_idle_ms": 150, "title": "Касса у входа"})",
        R"({"enabled": false, "port": 65535, "queue": "x", "split_idle_ms": 0, "title": ""})",
    };
    for (const char* text : entries) {
        SCOPED_TRACE(text);
        const PrinterSettings s = json_parse(text).get<PrinterSettings>();
        EXPECT_EQ(json_dump(to_json(s)), text);
        EXPECT_EQ(to_json(s).get<PrinterSettings>(), s);
    }
}

TEST(PrinterSettings, ANewEntryListsTheTablesKeysInItsOrder) {
    std::vector<std::string> new_keys;
    for (const PrinterKey& k : PRINTER_KEYS())
        if (k.in_new_entry) new_keys.push_back(k.name);
    std::vector<std::string> written;
    const Json fresh = to_json(PrinterSettings{});
    for (const auto& [name, value] : fresh.items())
        written.push_back(name);
    EXPECT_EQ(written, new_keys);

    // What a reader takes for a key the entry lacks is the table's fallback.
    const Json fallbacks = [] {
        Json j = Json::object();
        for (const PrinterKey& k : PRINTER_KEYS())
            if (k.in_new_entry) j[k.name] = k.fallback;
        return j;
    }();
    EXPECT_EQ(to_json(Json::object().get<PrinterSettings>()), fallbacks);
}

TEST(PrinterSettings, HandEditedValuesAreReadLeniently) {
    struct Case {
        const char* entry;
        PrinterSettings read;
    };
    const Case cases[] = {
        // No object at all, or an empty one: nothing is set.
        {R"("порт 9100")", {}},
        {R"([1, 2])", {}},
        {R"({})", {}},
        // `enabled` counts by its truth value.
        {R"({"enabled": 1})", {.enabled = true}},
        {R"({"enabled": "нет"})", {.enabled = true}},
        {R"({"enabled": ""})", {.enabled = false}},
        {R"({"enabled": null})", {.enabled = false}},
        // `port` is a whole number as the program reads one, or none.
        {R"({"port": "9100"})", {.port = 9100}},
        {R"({"port": " 9100 "})", {.port = 9100}},
        {R"({"port": 9100.7})", {.port = 9100}},
        {R"({"port": "не число"})", {}},
        {R"({"port": null})", {}},
        {R"({"port": [9100]})", {}},
        // `queue` and `title` are texts, or missing.
        {R"({"queue": 5, "title": 7})", {}},
        {R"({"queue": "lp", "title": " Склад "})", {.queue = "lp", .title = " Склад "}},
        // `split_idle_ms`: a whole number of at least 0; 0 for what is false or no whole number.
        {R"({"split_idle_ms": "150"})", {.split_idle_ms = 150}},
        {R"({"split_idle_ms": 150.9})", {.split_idle_ms = 150}},
        {R"({"split_idle_ms": -5})", {.split_idle_ms = 0}},
        {R"({"split_idle_ms": false})", {.split_idle_ms = 0}},
        {R"({"split_idle_ms": ""})", {.split_idle_ms = 0}},
        {R"({"split_idle_ms": "150.5"})", {.split_idle_ms = 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(json_parse(c.entry).get<PrinterSettings>(), c.read);
    }
}

}  // namespace
}  // namespace kestrelink
