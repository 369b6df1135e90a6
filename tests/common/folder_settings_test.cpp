// The folder records of config.json: the service's own records read and written back byte for
// byte, and a hand-edited file read the way the shared folders always read it.
#include "common/folder_settings.h"

#include <gtest/gtest.h>

#include "common/record_fields.h"
#include "support/error_text.h"
#include "util/errors.h"

namespace kestrelink {
namespace {

// Takes folder, client and grant records through get and to_json, starting both from stored text
// and from records built in code. Reading is lenient in every case shown: null or misshapen values
// leave the field as in an empty record, and other scalars become text. Whether a value is there
// at all is settled later, by required, which throws a LookupError when an operation asks for a
// field that is unset.
const char* const FOLDER =
    R"({"path": "D:\\Фото", "rights": "read", "code": "1234-5678", "created": "01.03.2025 10:00", )"
    R"("grants": {"0123456789abcdef": {"t": "07.03.2025 14:05"}, "fedcba9876543210": {"t": "08.03.2025 09:00"}}, )"
    R"("final_path": "D:\\Фото"})";
const char* const CLIENT =
    R"({"account": "klc_0123456789", "host": "Ноутбук", "ip": "10.0.0.7", "seen": "08.03.2025 09:00"})";

TEST(FolderSettings, StoredRecordsReadAndWriteBackByteForByte) {
    EXPECT_EQ(json_dump(to_json(json_parse(FOLDER).get<FolderSettings>())), FOLDER);
    EXPECT_EQ(json_dump(to_json(json_parse(CLIENT).get<FolderClientRecord>())), CLIENT);

    const FolderSettings s = json_parse(FOLDER).get<FolderSettings>();
    EXPECT_EQ(s.path, "D:\\Фото");
    // Grants are held as pairs in the order of the file, so position 1 is the second key of
    // FOLDER. The size check has to pass before that index is used.
    ASSERT_EQ(s.grants.size(), 2u);
    EXPECT_EQ(s.grants[1].first, "fedcba9876543210");
    EXPECT_TRUE(s.has_grant("0123456789abcdef"));
    // The id must match in full: this one is only the beginning of a stored key.
    EXPECT_FALSE(s.has_grant("0123456789"));
}

TEST(FolderSettings, EveryRecordComesBackFromItsJson) {
    const FolderSettings folders[] = {
        {},
        {.path = "C:\\", .rights = "change", .code = "", .grants = {{"a", {.t = "x"}}}},
        json_parse(FOLDER).get<FolderSettings>(),
    };
    for (const FolderSettings& s : folders)
        EXPECT_EQ(to_json(s).get<FolderSettings>(), s) << json_dump(to_json(s));
    const FolderClientRecord clients[] = {{}, {.account = "klc_1"}, json_parse(CLIENT).get<FolderClientRecord>()};
    for (const FolderClientRecord& r : clients)
        EXPECT_EQ(to_json(r).get<FolderClientRecord>(), r) << json_dump(to_json(r));
    EXPECT_EQ(to_json(FolderGrant{.t = "07.03.2025 14:05"}).get<FolderGrant>().t, "07.03.2025 14:05");
}

// A new folder's record has its five keys and its place, in the order the file lists them.
TEST(FolderSettings, ANewFolderIsWrittenInTheFilesOrder) {
    // No grants are given, yet the key is still written as {} in its place between created and
    // final_path.
    const FolderSettings s{.path = "D:\\Фото",
                           .rights = "read",
                           .code = "1234-5678",
                           .created = "01.03.2025 10:00",
                           .final_path = "D:\\Фото"};
    EXPECT_EQ(json_dump(to_json(s)),
              R"({"path": "D:\\Фото", "rights": "read", "code": "1234-5678", "created": "01.03.2025 10:00", )"
              R"("grants": {}, "final_path": "D:\\Фото"})");
}

TEST(FolderSettings, HandEditedRecordsAreReadNeverRefused) {
    struct Case {
        const char* what;
        const char* text;
        FolderSettings folder;
    };
    // Only null is dropped among the plain values: a created of false is kept as "false", unlike
    // in a connect request, where false is no value. Grants that are a list are ignored while the
    // path beside them is kept. A grant that is mere text keeps its key with an empty record, so
    // the client "a" still counts as granted, and a t of 1 becomes "1".
    const Case cases[] = {
        {"no object", R"("D:\\Фото")", {}},
        {"empty", R"({})", {}},
        {"nulls", R"({"path": null, "rights": null, "code": null, "grants": null, "final_path": null})", {}},
        {"values of other kinds",
         R"({"path": 5, "rights": ["read"], "code": 12345678, "created": false})",
         {.path = "5", .rights = R"(["read"])", .code = "12345678", .created = "false"}},
        {"grants that are no map", R"({"path": "D:\\A", "grants": ["0123456789abcdef"]})", {.path = "D:\\A"}},
        {"a grant that is no object",
         R"({"grants": {"a": "07.03.2025", "b": {"t": 1}}})",
         {.grants = {{"a", {}}, {"b", {.t = "1"}}}}},
        {"keys of its own", R"({"path": "D:\\A", "note": "мой"})", {.path = "D:\\A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(json_parse(c.text).get<FolderSettings>(), c.folder);
    }

    struct ClientCase {
        const char* text;
        FolderClientRecord record;
    };
    // The last row lists seen before account, since the order of keys matters only in writing.
    const ClientCase clients[] = {
        {R"([])", {}},
        {R"({"account": null, "host": 7})", {.host = "7"}},
        {R"({"seen": "08.03.2025 09:00", "account": "klc_1"})", {.account = "klc_1", .seen = "08.03.2025 09:00"}},
    };
    for (const ClientCase& c : clients)
        EXPECT_EQ(json_parse(c.text).get<FolderClientRecord>(), c.record) << c.text;
}

TEST(FolderSettings, WhatAnOperationNeedsIsALookupError) {
    // A default record has no account, and the error carries the name passed as the second
    // argument, in quotes.
    const FolderClientRecord none;
    EXPECT_EQ(test::error_text<LookupError>([&] { required(none.account, "account"); }), "'account'");
    // Only absence is refused. A value that is set but empty passes and is returned as it is.
    EXPECT_EQ(required(std::optional<std::string>(""), "path"), "");
}

}  // namespace
}  // namespace kestrelink
