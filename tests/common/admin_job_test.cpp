// The admin job: both forms as the window writes them, and the rules by which the elevated
// run reads one.
#include "common/admin_job.h"

#include <gtest/gtest.h>

#include "common/record_fields.h"
#include "support/error_text.h"
#include "support/printer_records.h"

namespace kestrelink {
namespace {

// Compares the written text itself, so the order of the keys counts, and then reads the same text
// back into an equal job. A field that was not given is left out, while one given as empty text is
// written: title "" in the first row, port_name "" in the third.
TEST(AdminJob, BothFormsInTheWindowsOrder) {
    struct Case {
        AdminJob spec;
        const char* text;
    };
    const Case cases[] = {
        {{.ip = "10.0.0.5",
          .panel = 8100,
          .port = 9101,
          .name = "Склад",
          .host = "KASSA-1",
          .title = "",
          .driver_mode = "server",
          .driver = "POS-80"},
         R"({"ip": "10.0.0.5", "panel": 8100, "port": 9101, "name": "Склад", "host": "KASSA-1", "title": "", )"
         R"("driver_mode": "server", "driver": "POS-80"})"},
        {{.title = "Склад (KASSA-1)", .port_name = "Kestrelink_10.0.0.5_9101"},
         R"j({"title": "Склад (KASSA-1)", "port_name": "Kestrelink_10.0.0.5_9101"})j"},
        {{.title = "Склад (KASSA-1)", .port_name = ""}, R"j({"title": "Склад (KASSA-1)", "port_name": ""})j"},
        {test::install_job(), R"({"ip": "10.0.0.5", "port": 9101, "name": "Склад", "host": "KASSA-1"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_dump(to_json(c.spec)), c.text);
        EXPECT_EQ(json_parse(c.text).get<AdminJob>(), c.spec) << c.text;
    }
}

// For the optional fields a false value of whatever kind counts as absent, as with panel 0 or
// port_name []. Empty text is kept for host but means "not given" for panel. Numbers may come as
// text with blanks around them, and a fraction is cut off, so 9101.7 becomes 9101.
TEST(AdminJob, WhatIsMissingOrFalseIsNotGiven) {
    struct Case {
        const char* text;
        AdminJob read;
    };
    const Case cases[] = {
        {R"({})", {}},
        {R"({"panel": 0, "host": null, "title": false, "driver": 0, "port_name": [], "driver_mode": 1})", {}},
        {R"({"panel": "", "host": "", "driver_mode": "other"})", {.host = "", .driver_mode = "other"}},
        {R"({"panel": " 8101 ", "port": "9101"})", {.panel = 8101, .port = 9101}},
        {R"({"port": 9101.7, "extra": true})", {.port = 9101}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_parse(c.text).get<AdminJob>(), c.read) << c.text;
}

// A null name is refused although a null host merely counts as not given. An empty port is refused
// too, unlike an empty panel.
TEST(AdminJob, ValuesOfAnotherKindAreRefused) {
    struct Case {
        const char* text;
        std::string error;
    };
    const Case cases[] = {
        {R"({"ip": 5})", "«ip» — не текст"},       {R"({"name": null})", "«name» — не текст"},
        {R"({"title": 5})", "«title» — не текст"}, {R"({"host": true})", "«host» — не текст"},
        {"[]", "запись — не объект JSON"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::error_text<TypeError>([&] { json_parse(c.text).get<AdminJob>(); }), c.error) << c.text;
    // Here the kind is accepted but the text is no number, which raises ValidationError and not
    // the TypeError above.
    for (const char* text : {R"({"port": "91x"})", R"({"port": ""})", R"({"panel": "x"})"})
        EXPECT_THROW(json_parse(text).get<AdminJob>(), ValidationError) << text;
}

// Reading a job does not complain about absent fields. The error comes from required(), at the
// point of use, and carries the key in single quotes.
TEST(AdminJob, AMissingFieldIsLookedUpWhenItIsNeeded) {
    const AdminJob spec = json_parse(R"({"title": "Касса"})").get<AdminJob>();
    EXPECT_EQ(required(spec.title, "title"), "Касса");
    EXPECT_EQ(test::error_text<LookupError>([&] { required(spec.name, "name"); }), "'name'");
}

}  // namespace
}  // namespace kestrelink
