// The records of a peer's access to a shared folder: what the window sends and what the service
// answers, both ways, and the requests and replies as the other side reads them.
#include "common/folder_connect.h"

#include <gtest/gtest.h>

#include "support/error_text.h"
#include "util/errors.h"

namespace kestrelink {
namespace {

// Parses JSON text into the connect request, its reply and the disconnect request, and dumps the
// records back. The three constants serve as both input and expected output, so key order, spacing
// and unescaped Cyrillic are part of the check. Requests are read leniently, even an array or a
// bare string giving an empty record, while a reply without user, password or share throws a
// LookupError.
const char* const REQUEST =
    R"({"share": "Фото", "code": "1234-5678", "client_key": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", )"
    R"("client_host": "НОУТБУК"})";
const char* const REPLY = R"({"ok": true, "share": "Фото", "computer": "PC-1", "user": "PC-1\\klc_0123456789", )"
                          R"("password": "Ab1-Ab1-Ab1-Ab1-Ab1-", "rights": "read"})";
const char* const DISCONNECT = R"({"share": "Фото", "client_key": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})";

TEST(FolderConnect, RecordsReadAndWriteBackByteForByte) {
    EXPECT_EQ(json_dump(to_json(json_parse(REQUEST).get<FolderConnectRequest>())), REQUEST);
    EXPECT_EQ(json_dump(to_json(json_parse(REPLY).get<FolderConnectReply>())), REPLY);
    EXPECT_EQ(json_dump(to_json(json_parse(DISCONNECT).get<FolderDisconnectRequest>())), DISCONNECT);

    // These start from records with some fields left out, such as code here and ok in the reply,
    // so defaults must survive the trip as well.
    const FolderConnectRequest request{.share = "Фото", .client_key = "k", .client_host = "PC"};
    EXPECT_EQ(to_json(request).get<FolderConnectRequest>(), request);
    const FolderConnectReply reply{.share = "Фото", .computer = "PC-1", .user = "PC-1\\klc_1", .password = "p"};
    EXPECT_EQ(to_json(reply).get<FolderConnectReply>(), reply);
    const FolderDisconnectRequest gone{.share = "Фото", .client_key = "k"};
    EXPECT_EQ(to_json(gone).get<FolderDisconnectRequest>(), gone);
}

// Whatever counts as false is no value; anything else that is no text is its JSON text.
TEST(FolderConnect, ARequestFromTheNetworkReadsEveryValueAsText) {
    struct Case {
        const char* text;
        FolderConnectRequest request;
    };
    // An empty array, an empty object and 0.0 are dropped just like null. In the last row 5
    // becomes "5", and the object becomes its dumped text, with the space after the colon.
    const Case cases[] = {
        {R"([1, 2])", {}},
        {R"("Фото")", {}},
        {R"({})", {}},
        {R"({"share": null, "code": false, "client_key": 0, "client_host": []})", {}},
        {R"({"share": "", "code": {}, "client_key": 0.0})", {}},
        {R"({"share": 5, "code": 12345678, "client_key": true, "client_host": {"a": 1}})",
         {.share = "5", .code = "12345678", .client_key = "true", .client_host = R"({"a": 1})"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_parse(c.text).get<FolderConnectRequest>(), c.request) << c.text;
    // A list with something in it is kept as text, so [1] gives "[1]", where the empty list above
    // gave nothing.
    EXPECT_EQ(json_parse(R"({"client_key": 7, "share": [1]})").get<FolderDisconnectRequest>(),
              (FolderDisconnectRequest{.share = "[1]", .client_key = "7"}));
}

TEST(FolderConnect, AReplyNeedsItsAccountAndShare) {
    struct Case {
        const char* text;
        std::string error;  // "" for a reply that reads
        FolderConnectReply reply;
    };
    // A missing ok reads as false, so silence is not taken for success. Null counts as absent: for
    // rights that leaves the default, for password it is the same error as a missing key. The
    // array has none of the three needed keys, and user is the one reported.
    const Case cases[] = {
        {R"({"share": "Фото", "user": "PC\\u", "password": "p"})",
         "",
         {.ok = false, .share = "Фото", .user = "PC\\u", .password = "p"}},
        {R"({"share": 1, "user": 2, "password": 3, "rights": null})",
         "",
         {.ok = false, .share = "1", .user = "2", .password = "3"}},
        {R"({"ok": true, "share": "Фото", "password": "p"})", "'user'", {}},
        {R"({"ok": true, "share": "Фото", "user": "u", "password": null})", "'password'", {}},
        {R"({"ok": true, "user": "u", "password": "p"})", "'share'", {}},
        {R"(["ok"])", "'user'", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The error text must be exactly the key in single quotes, which tells the rows apart.
        if (c.error.empty())
            EXPECT_EQ(json_parse(c.text).get<FolderConnectReply>(), c.reply);
        else
            EXPECT_EQ(test::error_text<LookupError>([&] { json_parse(c.text).get<FolderConnectReply>(); }), c.error);
    }
}

}  // namespace
}  // namespace kestrelink
