// A printer installed from another computer, as installed() lists it.
#include "common/installed_printer.h"

#include <gtest/gtest.h>

namespace kestrelink {
namespace {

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
    for (const char* text : {R"({})", R"({"name": 5, "driver": []})", "[1]", "null"})
        EXPECT_EQ(json_parse(text).get<InstalledPrinterEntry>(), InstalledPrinterEntry{}) << text;
}

}  // namespace
}  // namespace kestrelink
