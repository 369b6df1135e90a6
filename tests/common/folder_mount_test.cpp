// One connected drive as the window settings keep it, and what connecting answers: both ways,
// and an entry edited by hand read as the window reads it.
#include "common/folder_mount.h"

#include <gtest/gtest.h>

#include "support/error_text.h"
#include "util/errors.h"

namespace kestrelink {
namespace {

const char* const ENTRY =
    R"({"letter": "Z", "ip": "192.168.1.20", "panel": 8100, "host": "Кухня", "host_id": "a1b2c3", )"
    R"("share": "Фото", "unc": "\\\\192.168.1.20\\Фото", "rights": "change", "user": "KUHNYA\\klc_0123456789", )"
    R"("persistent": true, "t": "07.03.2025 14:05"})";
const char* const RESULT = R"({"ok": true, "letter": "Z", "unc": "\\\\192.168.1.20\\Фото", "note": ""})";

TEST(MountEntry, RecordsReadAndWriteBackByteForByte) {
    EXPECT_EQ(json_dump(to_json(json_parse(ENTRY).get<MountEntry>())), ENTRY);
    EXPECT_EQ(json_dump(to_json(json_parse(RESULT).get<MountResult>())), RESULT);

    const MountEntry entries[] = {{}, {.letter = "Y", .panel = 18100, .persistent = false}};
    for (const MountEntry& m : entries)
        EXPECT_EQ(to_json(m).get<MountEntry>(), m) << json_dump(to_json(m));
    const MountResult result{.letter = "Y", .unc = "\\\\h\\s", .note = "после входа"};
    EXPECT_EQ(to_json(result).get<MountResult>(), result);
}

TEST(MountEntry, AnEntryEditedByHandReadsAsTheWindowReadsIt) {
    struct Case {
        const char* text;
        MountEntry entry;
    };
    const Case cases[] = {
        {R"({})", {.panel = 8100}},
        {R"("Z")", {.panel = 8100}},
        {R"({"letter": "Z", "panel": "", "persistent": null})", {.letter = "Z", .panel = 8100}},
        {R"({"panel": 0, "persistent": 0})", {.panel = 8100, .persistent = false}},
        {R"({"panel": " 18100 ", "persistent": "да"})", {.panel = 18100}},
        {R"({"ip": 5, "share": null, "t": [1]})", {.ip = "5", .panel = 8100, .t = "[1]"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_parse(c.text).get<MountEntry>(), c.entry) << c.text;
        EXPECT_EQ(shown_mount(json_parse(c.text)), c.entry) << c.text;
    }
    // A panel that is no port refuses the entry where it is used, never where it is only shown.
    const Json no_port = json_parse(R"({"letter": "Z", "panel": "порт", "share": "Фото"})");
    EXPECT_THROW(no_port.get<MountEntry>(), ValidationError);
    EXPECT_EQ(shown_mount(no_port), (MountEntry{.letter = "Z", .share = "Фото"}));
}

}  // namespace
}  // namespace kestrelink
