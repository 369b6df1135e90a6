// The shared folders as the service shows them: the offered list and the status entries, both
// ways, and the entries the window refuses to read.
#include "common/folder_entries.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/error_text.h"
#include "util/errors.h"

namespace kestrelink {
namespace {

// Covers the two entry types in both directions and the two ways of reading an offered folder.
// Plain get is strict and throws when a key is missing or has the wrong type, while offered_folder
// takes the same JSON and falls back to defaults. The constants are valid entries for the round
// trips, and the refusal cases for shared folders are copies of them with one key damaged.
const char* const OFFERED = R"({"name": "Фото", "rights": "read", "need_code": true})";
const char* const SHARED =
    R"({"name": "Фото", "path": "D:\\Фото", "rights": "change", "code": "1234-5678", "state": "", "exists": true, )"
    R"("clients": [{"id": "0123456789abcdef", "host": "Ноутбук", "ip": "10.0.0.7", "since": "07.03.2025 14:05", )"
    R"("seen": "08.03.2025 09:00", "account": "klc_0123456789"}, {"id": "fedcba9876543210", "host": "?", )"
    R"("ip": "", "since": "", "seen": "", "account": ""}]})";
// A null state is different from the empty one in SHARED: it reads as an unset optional and must
// be written back as null, not left out or turned into "".
const char* const UNCHECKED =
    R"({"name": "Общая", "path": "E:\\Общая", "rights": "read", "code": "", "state": null, "exists": false, )"
    R"("clients": []})";

TEST(FolderEntries, EntriesReadAndWriteBackByteForByte) {
    EXPECT_EQ(json_dump(to_json(json_parse(OFFERED).get<RemoteFolderEntry>())), OFFERED);
    for (const char* text : {SHARED, UNCHECKED})
        EXPECT_EQ(json_dump(to_json(json_parse(text).get<SharedFolderEntry>())), text);

    const SharedFolderEntry e = json_parse(SHARED).get<SharedFolderEntry>();
    // An unset optional does not equal "", so this also proves that the state is present.
    EXPECT_EQ(e.state, "");
    // Stops the test here on a wrong count, before clients[0] is indexed.
    ASSERT_EQ(e.clients.size(), 2u);
    EXPECT_EQ(e.clients[0].since, "07.03.2025 14:05");
    EXPECT_FALSE(json_parse(UNCHECKED).get<SharedFolderEntry>().state.has_value());
}

TEST(FolderEntries, EveryEntryComesBackFromItsJson) {
    const RemoteFolderEntry offered{.name = "Фото", .rights = "change"};
    EXPECT_EQ(to_json(offered).get<RemoteFolderEntry>(), offered);
    const SharedFolderEntry entries[] = {
        {},
        {.name = "A", .state = "папки D:\\A нет", .clients = {{.id = "1", .host = "?"}}},
        json_parse(SHARED).get<SharedFolderEntry>(),
    };
    for (const SharedFolderEntry& e : entries)
        EXPECT_EQ(to_json(e).get<SharedFolderEntry>(), e) << json_dump(to_json(e));
}

TEST(FolderEntries, AFolderAnotherComputerOffersIsReadWithoutRefusal) {
    struct Case {
        const char* sent;
        RemoteFolderEntry read;
    };
    // The number 1 counts as true and "" as false, while a name of 5 is dropped and not turned
    // into "5". The number and the array are both refused by plain get in the next test.
    const Case cases[] = {
        {R"({"name": "Фото", "rights": "read", "need_code": true})",
         {.name = "Фото", .rights = "read", .need_code = true}},
        {R"({"name": 5, "rights": null, "need_code": 1})", {.need_code = true}},
        {R"({"need_code": ""})", {}},
        {R"(["Фото"])", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(offered_folder(json_parse(c.sent)), c.read) << c.sent;
}

TEST(FolderEntries, EntriesThatAreNoneAreRefused) {
    struct Case {
        // The read is kept as a callable so that it throws inside error_text and not while the
        // table is being built.
        std::function<void()> read;
        std::string error;
    };
    auto remote = [](const char* text) { return [text] { json_parse(text).get<RemoteFolderEntry>(); }; };
    auto shared = [](Json j) { return [j] { j.get<SharedFolderEntry>(); }; };
    // Each variant changes one key of a valid entry, so the error can only come from that key. The
    // last one damages a nested client, which is enough to refuse the whole folder entry.
    Json no_exists = json_parse(UNCHECKED);
    no_exists.erase("exists");
    Json state_number = json_parse(UNCHECKED);
    state_number["state"] = 0;
    Json client_short = json_parse(SHARED);
    client_short["clients"][0].erase("account");
    // A missing key is reported as its quoted name, a wrong type as a sentence about the key. A
    // need_code of 1 is refused, not read as true.
    const Case cases[] = {
        {remote(R"(["Фото"])"), "запись — не объект JSON"},
        {remote(R"({"name": "Фото", "rights": "read"})"), "'need_code'"},
        {remote(R"({"name": "Фото", "rights": "read", "need_code": 1})"), "«need_code» — не true и не false"},
        {shared(no_exists), "'exists'"},
        {shared(state_number), "«state» — не текст и не null"},
        {shared(client_short), "'account'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::error_text<Error>(c.read), c.error);
}

}  // namespace
}  // namespace kestrelink
