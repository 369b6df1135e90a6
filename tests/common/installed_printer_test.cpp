// A printer installed from another computer, as installed() lists it.
#include "common/installed_printer.h"

#include <gtest/gtest.h>

namespace kestrelink {
namespace {

// Checks the JSON form of an installed printer and of the whole list keyed by port. An absent name
// or driver is written as null and reads back as absent, so entries survive the round trip.
// Reading is lenient throughout: wrong types give an empty entry or an empty list instead of an
// error.
TEST(InstalledPrinterEntry, BothWaysWithNullForWhatWindowsDidNotGive) {
    struct Case {
        InstalledPrinterEntry entry;
        const char* text;
    };
    const Case cases[] = {
        {{.name = "Склад (KASSA-1)", .driver = "POS-80"}, R"j({"name": "Склад (KASSA-1)", "driver": "POS-80"})j"},
        {{.name = "A"}, R"({"name": "A", "driver": null})"},
        {{}, R"({"name": null, "driver": null})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_dump(to_json(c.entry)), c.text);
        EXPECT_EQ(json_parse(c.text).get<InstalledPrinterEntry>(), c.entry) << c.text;
    }
}

TEST(InstalledPrinterEntry, WhatIsNoTextIsNone) {
    // Values of the wrong type, and even a list or null in place of the object, give the same
    // result as an empty object.
    for (const char* text : {R"({})", R"({"name": 5, "driver": []})", "[1]", "null"})
        EXPECT_EQ(json_parse(text).get<InstalledPrinterEntry>(), InstalledPrinterEntry{}) << text;
}

TEST(InstalledPrinterEntry, TheListIsKeyedByPortAndLeavesOutWhatHasNoCopy) {
    struct Case {
        const char* text;
        InstalledPrinters read;
    };
    // Null and a wrong value differ here: a port holding null is left out, while one holding 5
    // stays with an empty entry.
    const Case cases[] = {
        {R"({"Kestrelink_10.0.0.5_9101": {"name": "Чеки", "driver": "POS-80"}, "Kestrelink_10.0.0.6_9100": {}})",
         {{"Kestrelink_10.0.0.5_9101", {.name = "Чеки", .driver = "POS-80"}}, {"Kestrelink_10.0.0.6_9100", {}}}},
        {R"({"Kestrelink_10.0.0.5_9101": null, "Kestrelink_10.0.0.6_9100": 5})", {{"Kestrelink_10.0.0.6_9100", {}}}},
        {"[]", {}},
        {"null", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(installed_printers(json_parse(c.text)), c.read) << c.text;
}

}  // namespace
}  // namespace kestrelink
