// A printer offered to other computers: its eight keys both ways, and what a scan makes of an
// entry another computer sent.
#include "common/remote_printer_entry.h"

#include <gtest/gtest.h>

#include "support/printer_records.h"
#include "util/errors.h"

namespace kestrelink {
namespace {

TEST(RemotePrinterEntry, WritesItsKeysInOrderAndReadsThemBack) {
    const RemotePrinterEntry p = test::remote_printer("Кухня", 9101);
    EXPECT_EQ(json_dump(to_json(p)),
              R"({"name": "Кухня", "system_name": "POS-80", "driver": "POS-80 Printer", "port": 9101, )"
              R"("queue": "kitchen", "status": "готов", "kind": "receipt", "driver_shared": true})");
    EXPECT_EQ(to_json(p).get<RemotePrinterEntry>(), p);

    RemotePrinterEntry odd = p;
    odd.port.reset();
    odd.queue = 5;  // a queue edited by hand goes out as it is stored
    EXPECT_EQ(to_json(odd).get<RemotePrinterEntry>(), odd);
}

TEST(RemotePrinterEntry, AnEntryFromAnotherComputerIsReadWithoutRefusal) {
    struct Case {
        const char* sent;
        RemotePrinterEntry read;
    };
    const Case cases[] = {
        {R"({})", RemotePrinterEntry{.queue = nullptr}},
        {R"({"name": 5, "driver": null, "port": "9101", "status": [], "kind": 1, "driver_shared": 1})",
         RemotePrinterEntry{.queue = nullptr}},
        {R"({"port": 9101.5, "driver_shared": "true", "queue": "q"})", RemotePrinterEntry{.queue = "q"}},
        {R"({"name": "A", "port": 9100, "kind": "label", "driver_shared": true, "extra": 1})",
         RemotePrinterEntry{.name = "A", .port = 9100, .queue = nullptr, .kind = "label", .driver_shared = true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_parse(c.sent).get<RemotePrinterEntry>(), c.read) << c.sent;
    EXPECT_THROW(json_parse("[1]").get<RemotePrinterEntry>(), TypeError);
}

}  // namespace
}  // namespace kestrelink
