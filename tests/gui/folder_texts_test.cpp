// The folder tab's texts as pure functions: no display, no service.
#include "gui/folder_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "common/lenient_status.h"
#include "gui/look.h"
#include "util/json.h"

namespace kestrelink::gui {
namespace {

// The flag, not the system the test runs on, picks the rules, so both sets are checked here. In
// C:/a//b/./c/../d the double slash collapses, the dot goes and c is cancelled by the two dots,
// leaving C:\a\b\d. A root keeps its separator, two dots cannot climb above it, and an empty
// choice stays empty instead of becoming a dot.
TEST(FolderTexts, ChosenFoldersAreNormalisedByTheirPlatformsRules) {
    struct Case {
        const char* chosen;
        bool windows;
        const char* sent;
    } cases[] = {
        {"D:/", true, "D:\\"},
        {"C:/a//b/./c/../d", true, "C:\\a\\b\\d"},
        {"C:/Общие/Фото//", true, "C:\\Общие\\Фото"},
        {"E:\\Документы\\", true, "E:\\Документы"},
        {"/srv//docs/./a/..", false, "/srv/docs"},
        {"/srv/docs/", false, "/srv/docs"},
        {"/", false, "/"},
        {"/../srv", false, "/srv"},
        {"", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chosen_folder_path(c.chosen, c.windows), c.sent) << c.chosen;
}

// Trailing separators are skipped before the last component is taken, and the colon, asterisk and
// question mark are dropped while inner spaces stay. A name of dots alone leaves nothing, so
// callers have to expect an empty proposal.
TEST(FolderTexts, TheProposedNameIsTheLastComponentOrTheDriveLetter) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"D:\\", "D"},
        {"C:\\Общие\\Фото отпуска\\\\", "Фото отпуска"},
        {"C:\\a\\Отчёты: 2024*?", "Отчёты 2024"},
        {"/srv/docs", "docs"},
        {"C:\\a\\...", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(proposed_share_name(c.path), c.name) << c.path;
}

// A right other than read and change, here full, is shown as it came instead of being lost.
TEST(FolderTexts, AccessTextsFollowRightsAndCode) {
    EXPECT_EQ(access_text("read", true), "только чтение · код доступа:");
    EXPECT_EQ(access_text("change", false), "чтение и запись · без кода: подключит любой, кто видит этот компьютер");
    EXPECT_EQ(access_text("full", true), "full · код доступа:");
}

// The order of the rules matters. A null or missing state wins even when exists is false, a
// missing folder then wins over any error text, and only after that is the state itself shown. An
// empty state is not the same as null: it means checked with no complaint, and with an existing
// folder it alone gives the address row.
TEST(FolderTexts, TheRowUnderTheAccessLineTakesTheFirstRuleThatApplies) {
    struct Case {
        Json f;
        bool healthy, addresses;
        const char* text;
        const char* colour;
    } cases[] = {
        {{{"state", nullptr}, {"exists", false}}, false, false, "служба ещё не проверила папку…", MUTED},
        {{{"exists", true}}, false, false, "служба ещё не проверила папку…", MUTED},
        {{{"state", ""}, {"exists", false}}, false, false, "папки на диске нет — переименована или удалена?", RED},
        {{{"state", "доступ запрещён"}, {"exists", false}},
         false,
         false,
         "папки на диске нет — переименована или удалена?",
         RED},
        {{{"state", "доступ запрещён"}, {"exists", true}}, false, false, "доступ запрещён", RED},
        {{{"state", ""}, {"exists", true}}, true, true, "", INK},
    };
    // The lenient reader has to keep a missing state apart from an empty one: the second and the
    // last case differ only in that, yet one waits for the service and the other is healthy.
    for (const Case& c : cases) {
        EXPECT_EQ(folder_healthy(read_folder_leniently(c.f)), c.healthy) << c.f;
        const FolderRow3 r = folder_row3(read_folder_leniently(c.f));
        EXPECT_EQ(r.addresses, c.addresses) << c.f;
        EXPECT_EQ(r.text, c.text) << c.f;
        // The colours are C strings, so the characters are compared, not the pointers.
        EXPECT_STREQ(r.colour, c.colour) << c.f;
    }
}

TEST(FolderTexts, AddressesArePaddedTo34CodePointsAndNeverCut) {
    // The first address line has 2 + 11 + 1 + 4 = 18 code points, so 16 spaces fill it to 34 and
    // two more separate the adapter name. Counting UTF-8 bytes would give 22 and put names after
    // Cyrillic shares out of line. An adapter with two addresses gets two full lines, each with
    // its name and VPN mark.
    const Json adapters = Json::array(
        {{{"name", "Ethernet"}, {"vpn", false}, {"addresses", Json::array({{{"ip", "192.168.1.5"}, {"prefix", 24}}})}},
         {{"name", "WireGuard"},
          {"vpn", true},
          {"addresses", Json::array({{{"ip", "10.8.0.2"}, {"prefix", 24}}, {{"ip", "10.9.0.2"}, {"prefix", 24}}})}}});
    EXPECT_EQ(address_block("Фото", read_adapters_leniently(adapters)),
              "\\\\192.168.1.5\\Фото                  Ethernet\n"
              "\\\\10.8.0.2\\Фото                     WireGuard · VPN\n"
              "\\\\10.9.0.2\\Фото                     WireGuard · VPN");
    // The address has no prefix here, and its line is still complete.
    const Json one =
        Json::array({{{"name", "LAN"}, {"vpn", false}, {"addresses", Json::array({{{"ip", "10.0.0.1"}}})}}});
    // 2 + 8 + 1 + 23 = 34 and 35 code points: nothing added, nothing cut.
    EXPECT_EQ(address_block("Отчёты-бухгалтерии-2024", read_adapters_leniently(one)),
              "\\\\10.0.0.1\\Отчёты-бухгалтерии-2024  LAN");
    EXPECT_EQ(address_block("Отчёты-бухгалтерии-20245", read_adapters_leniently(one)),
              "\\\\10.0.0.1\\Отчёты-бухгалтерии-20245  LAN");
    EXPECT_EQ(address_block("Фото", {}), "");
}

// The last connect is added only when seen is neither empty nor equal to since. Other fields are
// printed as they stand, so an empty address still leaves its brackets.
TEST(FolderTexts, ClientLinesNameTheLastConnectOnlyWhenItDiffers) {
    struct Case {
        Json c;
        const char* line;
    } cases[] = {
        {{{"host", "PC-2"}, {"ip", "10.0.0.2"}, {"since", "01.02.2025 10:00"}, {"seen", ""}},
         "  🖥 PC-2  (10.0.0.2) — с 01.02.2025 10:00"},
        {{{"host", "PC-2"}, {"ip", "10.0.0.2"}, {"since", "01.02.2025 10:00"}, {"seen", "01.02.2025 10:00"}},
         "  🖥 PC-2  (10.0.0.2) — с 01.02.2025 10:00"},
        {{{"host", "Бухгалтерия"}, {"ip", "10.0.0.3"}, {"since", "01.02.2025 10:00"}, {"seen", "03.02.2025 09:15"}},
         "  🖥 Бухгалтерия  (10.0.0.3) — с 01.02.2025 10:00, последний раз 03.02.2025 "
         "09:15"},
        {{{"host", "?"}, {"ip", ""}, {"since", ""}, {"seen", ""}}, "  🖥 ?  () — с "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(client_line(read_folder_client_leniently(c.c)), c.line);
}

// The name is matched with its case, unlike in find_mount: фото comes first in the list with
// another code, and taking it would announce 9999-9999 for Фото. An empty or missing code, an
// absent folder and a null status all give the plain text.
TEST(FolderTexts, TheAnnouncementCarriesTheCodeOfTheStatusWhenThereIsOne) {
    const std::string plain =
        "Папка «Фото» открыта в сеть.\n\nНа другом компьютере: Kestrelink → «Найти в сети» → «Подключить».";
    const std::string with_code =
        plain + "\n\nКод доступа: 1234-5678\nОн же — на карточке папки, кнопка «Копировать код».";
    struct Case {
        Json status;
        std::string text;
    } cases[] = {
        {{{"folders",
           Json::array({{{"name", "фото"}, {"code", "9999-9999"}}, {{"name", "Фото"}, {"code", "1234-5678"}}})}},
         with_code},
        {{{"folders", Json::array({{{"name", "Фото"}, {"code", ""}}})}}, plain},
        {{{"folders", Json::array({{{"name", "Фото"}}})}}, plain},
        {{{"folders", Json::array()}}, plain},
        {Json::object(), plain},
        {nullptr, plain},
    };
    for (const Case& c : cases)
        EXPECT_EQ(announce_text("Фото", read_status_leniently(c.status)), c.text) << c.status;
}

// The second entry is built with share before letter and comes out with letter first, so the order
// in which keys were inserted cannot change the signature. The five parts keep the order of the
// arguments.
TEST(FolderTexts, TheSignatureSortsKeysAndKeepsCyrillic) {
    const Json own = Json::array({{{"name", "Фото"}, {"code", "1"}}});
    const Json mounts = Json::array({{{"share", "Б"}, {"letter", "Z"}}});
    EXPECT_EQ(
        folders_signature(own, mounts, Json::array({"connected"}), Json::array({"10.0.0.1"}), false),
        R"([[{"code": "1", "name": "Фото"}], [{"letter": "Z", "share": "Б"}], ["connected"], ["10.0.0.1"], false])");
    EXPECT_EQ(folders_signature(Json::array(), Json::array(), Json::array(), Json::array(), true),
              "[[], [], [], [], true]");
}

}  // namespace
}  // namespace kestrelink::gui
