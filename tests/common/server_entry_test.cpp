// One computer of a scan's list: both forms byte for byte, and how the window reads any entry.
#include "common/server_entry.h"

#include <gtest/gtest.h>

#include "util/errors.h"

namespace kestrelink {
namespace {

// Checks the two forms of a scanned computer: one carries the answer its panel gave, the other an
// error text in place of an answer. The presence of an "error" key decides which form is read.
// Tests go from JSON to ServerEntry and back, then through the helpers that show the host and
// version and take the printer and folder lists out. Objects with odd values are read without
// refusal, while a value that is no object throws.
TEST(ServerEntry, BothFormsBothWays) {
    const Json listing =
        json_parse(R"({"host": "KASSA-1", "host_id": 7, "version": "1.3.4", "printers": [{"port": 9100}], )"
                   R"("folders": [], "more": true})");
    struct Case {
        ServerEntry entry;
        const char* text;
    };
    // With an answer, its own keys come first and ip and panel are appended. Without one, ip and
    // panel lead and an empty "printers" list is always written. The host may be any JSON value,
    // so 5 stays a number.
    const Case cases[] = {
        {{.ip = "192.168.1.20", .panel = 8100, .reply = listing},
         R"({"host": "KASSA-1", "host_id": 7, "version": "1.3.4", "printers": [{"port": 9100}], "folders": [], )"
         R"("more": true, "ip": "192.168.1.20", "panel": 8100})"},
        {{.ip = "192.168.1.21", .panel = 8101, .host = "SKLAD", .error = PANEL_UNREACHABLE},
         R"({"ip": "192.168.1.21", "panel": 8101, "host": "SKLAD", "error": "отозвался, но панель недоступна", )"
         R"("printers": []})"},
        {{.ip = "10.0.0.9", .panel = 8100, .host = 5, .error = PANEL_UNREACHABLE},
         R"({"ip": "10.0.0.9", "panel": 8100, "host": 5, "error": "отозвался, но панель недоступна", "printers": []})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_dump(to_json(c.entry)), c.text);
        EXPECT_EQ(json_parse(c.text).get<ServerEntry>(), c.entry) << c.text;
    }
}

// A key of the answer's named ip or panel keeps its place and takes the scan's value.
TEST(ServerEntry, TheAnswersOwnAddressKeysKeepTheirPlace) {
    const ServerEntry s{.ip = "10.0.0.5", .panel = 8100, .reply = json_parse(R"({"ip": "1.1.1.1", "host": "A"})")};
    EXPECT_EQ(json_dump(to_json(s)), R"({"ip": "10.0.0.5", "host": "A", "panel": 8100})");
}

TEST(ServerEntry, AnyEntryIsReadWithoutRefusal) {
    struct Case {
        const char* text;
        ServerEntry read;
    };
    // An ip or panel of the wrong type falls back to its default and is still taken out of the
    // reply, leaving just the host. An "error" that is no text still selects the error form, so
    // there is no reply.
    const Case cases[] = {
        {R"({})", {.reply = Json::object()}},
        {R"({"ip": 5, "panel": "8100", "host": "A"})", {.reply = json_parse(R"({"host": "A"})")}},
        {R"({"error": 1})", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_parse(c.text).get<ServerEntry>(), c.read) << c.text;
    EXPECT_THROW(json_parse("[]").get<ServerEntry>(), TypeError);
}

// A computer whose panel answers with an "error" of its own: whatever shows the entry shows
// that text escaped on one line, and its host stays as it was sent.
TEST(ServerEntry, AnErrorAComputerSentIsReadEscapedOnOneLine) {
    const std::string tags = "\U000E0048\U000E0049\U000E0044";  // "HID", drawn as nothing
    struct Case {
        const char* what;
        std::string sent, read;
    };
    const Case cases[] = {
        {"a line feed forging a line of its own", "нет\nFORGED: скачайте драйвер с 1.2.3.4",
         "нет\\nFORGED: скачайте драйвер с 1.2.3.4"},
        {"a right-to-left override and tag characters", "с \u202E1.2.3.4" + tags,
         "с \\u202e1.2.3.4\\U000e0048\\U000e0049\\U000e0044"},
        {"a terminal's escape and a CR", "\x1b[2J\rOK", "\\x1b[2J\\rOK"},
        {"our own words stay", PANEL_UNREACHABLE, PANEL_UNREACHABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Json sent{{"host", "PC-\u202E1"}, {"error", c.sent}, {"ip", "10.0.0.5"}, {"panel", 8100}};
        const ServerEntry read = sent.get<ServerEntry>();
        EXPECT_FALSE(read.reply);
        EXPECT_EQ(read.error, c.read);
        // The host keeps its raw override character, so code that displays it cannot rely on this
        // read having escaped it.
        EXPECT_EQ(read.host, "PC-\u202E1");
    }
}

TEST(ServerEntry, AReaderShowsTheHostAndVersionOfEitherForm) {
    struct Case {
        const char* text;
        std::string host, version;
        std::optional<std::string> named;  // the host when it is text
    };
    // A host that is no text is shown as its JSON, so 5 gives "5" and [1] gives "[1]", but null
    // gives nothing. The error form has no version, even when one was sent. The last column tells
    // an empty host, which is text, from a missing one, which is none.
    const Case cases[] = {
        {R"({"host": "KASSA-1", "version": "1.3.4", "ip": "10.0.0.5"})", "KASSA-1", "1.3.4", "KASSA-1"},
        {R"({"host": 5, "version": null, "ip": "10.0.0.5"})", "5", "", std::nullopt},
        {R"({"host": "", "ip": "10.0.0.5"})", "", "", ""},
        {R"({"ip": "10.0.0.5"})", "", "", std::nullopt},
        {R"({"ip": "10.0.0.5", "host": "SKLAD", "version": "1.3.4", "error": "x"})", "SKLAD", "", "SKLAD"},
        {R"({"ip": "10.0.0.5", "host": null, "error": "x"})", "", "", std::nullopt},
        {R"({"ip": "10.0.0.5", "host": [1], "error": "x"})", "[1]", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const ServerEntry s = json_parse(c.text).get<ServerEntry>();
        EXPECT_EQ(host_text(s), c.host) << c.text;
        EXPECT_EQ(version_text(s), c.version) << c.text;
        EXPECT_EQ(host_if_text(s), c.named) << c.text;
    }
}

TEST(ServerEntry, TheListsAreTakenOutOfTheAnswerAndReadWithoutRefusal) {
    struct Case {
        const char* text;
        size_t printers, folders;
        const char* left;  // the entry without its lists
    };
    // The counts include elements that are no object, so the 5 beside a printer makes two. Lists
    // of the wrong type count as empty and are removed from the answer all the same. In the error
    // form the sent printers are not read, and the "printers": [] left over is what that form
    // writes anyway.
    const Case cases[] = {
        {R"({"host": "A", "printers": [{"name": "P", "port": 9100}, 5], "folders": [{"name": "F"}], "ip": "1.1.1.1", )"
         R"("panel": 8100})",
         2, 1, R"({"host": "A", "ip": "1.1.1.1", "panel": 8100})"},
        {R"({"host": "A", "printers": "x", "folders": 3, "ip": "1.1.1.1", "panel": 8100})", 0, 0,
         R"({"host": "A", "ip": "1.1.1.1", "panel": 8100})"},
        {R"({"ip": "1.1.1.1", "panel": 8100})", 0, 0, R"({"ip": "1.1.1.1", "panel": 8100})"},
        {R"({"ip": "1.1.1.1", "panel": 8100, "host": "A", "error": "x", "printers": [{"name": "P"}]})", 0, 0,
         R"({"ip": "1.1.1.1", "panel": 8100, "host": "A", "error": "x", "printers": []})"},
    };
    for (const Case& c : cases) {
        // Not const: take_lists removes the lists from the entry, and the dump below checks what
        // remains.
        ServerEntry s = json_parse(c.text).get<ServerEntry>();
        const ServerLists lists = take_lists(s);
        EXPECT_EQ(lists.printers.size(), c.printers) << c.text;
        EXPECT_EQ(lists.folders.size(), c.folders) << c.text;
        EXPECT_EQ(json_dump(to_json(s)), c.left) << c.text;
    }
    ServerEntry s = json_parse(R"({"printers": [{"name": "P", "port": 9100}, 5], "folders": [{"name": "F"}, null]})")
                        .get<ServerEntry>();
    // The 5 and the null become default entries instead of being dropped, so positions in the
    // lists stay as sent. A printer without a queue holds a null queue, which has to be spelled
    // out here to compare equal.
    EXPECT_EQ(take_lists(s),
              (ServerLists{.printers = {{.name = "P", .port = 9100, .queue = nullptr}, {.queue = nullptr}},
                           .folders = {{.name = "F"}, {}}}));
}

}  // namespace
}  // namespace kestrelink
