// One printer inside the status: the texts the status shows, both ways.
#include "common/printer_entry.h"

#include <gtest/gtest.h>

#include "util/errors.h"

namespace kestrelink {
namespace {

// A shared printer with a title, a virtual one, and one the configuration does not know yet.
const char* const ENTRIES[] = {
    R"({"name": "Кухня HP LaserJet", "port": "USB001", "driver": "HP Universal Printing PCL 6", "status": 0, )"
    R"("offline_attr": false, "jobs": 2, "virtual": false, "network": false, "title": "Кухня", )"
    R"("status_text": "готов", "cfg": {"enabled": true, "port": 9100, "queue": "kuhnya", "split_idle_ms": 0, )"
    R"("title": " Кухня "}, "kind": "office", "listening": true})",
    R"({"name": "Microsoft Print to PDF", "port": "PORTPROMPT:", "driver": "Microsoft Print To PDF", "status": 0, )"
    R"("offline_attr": false, "jobs": 0, "virtual": true, "network": false, "title": "Microsoft Print to PDF", )"
    R"("status_text": "готов", "cfg": {"enabled": false, "port": 9101, "queue": "microsoft_print_to_pdf", )"
    R"("split_idle_ms": 0}, "kind": "virtual", "listening": false})",
    R"({"name": "New one", "port": "USB002", "driver": "Brother", "status": 128, "offline_attr": true, "jobs": 0, )"
    R"("virtual": false, "network": false, "title": "New one", "status_text": "не в сети", "cfg": {}, )"
    R"("kind": "office", "listening": false})",
};

// The three entries cover a full cfg, one without a title and an empty one, so the round trip must
// not fill in settings that are absent.
TEST(PrinterEntry, StatusEntriesReadAndWriteBackByteForByte) {
    for (const char* text : ENTRIES)
        EXPECT_EQ(json_dump(to_json(json_parse(text).get<PrinterEntry>())), text);

    const Json parsed = json_parse(ENTRIES[0]);
    const PrinterEntry p = parsed.get<PrinterEntry>();
    // The spooler part writes the entry's first eight keys by itself, in the same order, without
    // the title and the other keys added after them.
    EXPECT_EQ(json_dump(to_json(p.spooler)),
              R"({"name": "Кухня HP LaserJet", "port": "USB001", "driver": "HP Universal Printing PCL 6", )"
              R"("status": 0, "offline_attr": false, "jobs": 2, "virtual": false, "network": false})");
    // The entry's title has no outer spaces, while cfg still holds " Кухня " as stored; reading
    // must not tidy the settings.
    EXPECT_EQ(p.title, "Кухня");
    EXPECT_EQ(p.cfg, parsed["cfg"]);
    EXPECT_EQ(to_json(p).get<PrinterEntry>(), p);
}

TEST(PrinterEntry, SettingsAreKeptAsStoredAndTheServicesKeysRequired) {
    // A hand-edited configuration may hold anything as a printer's entry.
    Json entry = json_parse(ENTRIES[2]);
    // cfg is carried as raw JSON, so even a plain string comes back unchanged instead of being
    // refused or replaced by an object.
    entry["cfg"] = "порт 9100";
    EXPECT_EQ(to_json(entry.get<PrinterEntry>()), entry);

    // The leniency covers what is inside cfg alone. A missing key of the entry itself, here
    // "listening", is an error and gets no default.
    entry.erase("listening");
    EXPECT_THROW(entry.get<PrinterEntry>(), LookupError);
}

}  // namespace
}  // namespace kestrelink
