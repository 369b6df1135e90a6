// A printer's card against the real panel: the switch, the copied address and the test page.
#include "gui/local_card.h"

#include <gtest/gtest.h>

#include "gui/app.h"
#include "gui/local_fixture.h"

namespace kestrelink::gui {
namespace {

using Post = test::RecordingApi::Post;
using test::LocalPanelTest;
using test::LocalTabTest;

// Clicks a card's buttons through Tk and follows each click to the POST it sends, the status bar,
// the dialogs and the effect on the service's side. The switch and test page tests talk to a
// running panel: settle() lets a started request finish, and a successful switch then starts a
// second worker that fetches the status. The copy test needs no service, as it feeds hand-made
// statuses and adapters to the tab.
TEST_F(LocalPanelTest, TheSwitchSharesThePrinterAndAFailureLeavesTheBoxUntilTheNextStatus) {
    open_answered();
    ServiceStatus st = *app().last_status;
    LocalCard& c = *tab().cards.at(0).second;
    ASSERT_EQ(c.name, "POS-80");
    EXPECT_EQ(text(c.title), "Касса 1");
    EXPECT_EQ(c.var.get(), "0");

    tk().call({c.chk, "invoke"});
    EXPECT_EQ(c.var.get(), "1");
    // A new status while the request runs rebuilds the cards: the request needs none of them.
    tab().update_from(std::nullopt);
    // `c` must not be used from here on: its card has left the list, and the rebuilt one is looked
    // up again below.
    EXPECT_TRUE(tab().cards.empty());
    ASSERT_EQ(workers.started(), ran + 1);
    settle();
    EXPECT_EQ(recording->posts(),
              (std::vector<Post>{
                  {"/api/printer", {{"name", "POS-80"}, {"enabled", true}}, std::chrono::seconds(30)},
              }));
    EXPECT_EQ(json_dump(recording->posts().at(0).body), R"({"name": "POS-80", "enabled": true})");
    // Read from config.json on disk, so the service has stored the change and not just answered.
    EXPECT_EQ(saved().at("enabled"), true);
    EXPECT_EQ(bar(), "  «Касса 1» теперь в сети");
    EXPECT_TRUE(dialogs.shown.empty());

    // The success asked for a new status, which builds the card again, shared.
    ASSERT_EQ(workers.started(), ran + 1);
    settle();
    // Copied while the service still runs; replayed at the end, it puts the box back to "1".
    st = *app().last_status;
    LocalCard& again = *tab().cards.at(0).second;
    ASSERT_EQ(again.var.get(), "1");

    // The service has gone: unticking fails, the box keeps the user's value until a status.
    world.stop();
    tk().call({again.chk, "invoke"});
    settle();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, MessageKind::error);
    EXPECT_EQ(dialogs.shown[0].owner, "");
    EXPECT_EQ(bar(), "  ");
    EXPECT_EQ(again.var.get(), "0");
    tab().update_from(st);
    EXPECT_EQ(again.var.get(), "1");
}

TEST_F(LocalPanelTest, TheTestPageGoesToTheWindowsNameAndTheToastSaysIt) {
    open_answered();
    LocalCard& c = *tab().cards.at(0).second;
    tk().call({button(c, "Пробная страница"), "invoke"});
    settle();
    // The title is «Касса 1», yet the request, the command and the toast all carry the Windows
    // name.
    EXPECT_EQ(recording->posts(), (std::vector<Post>{{"/api/test", {{"name", "POS-80"}}, std::chrono::seconds(70)}}));
    const auto calls = world.procs.calls();
    // back() on an empty list is undefined, so the test stops here if no process was run.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().argv,
              (std::vector<std::string>{"rundll32", "printui.dll,PrintUIEntry", "/k", "/n", "POS-80"}));
    EXPECT_EQ(bar(), "  Пробная страница отправлена на «POS-80»");
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(LocalTabTest, CopyTakesTheFirstAddressOfASharedPrinterEvenWhenItsPortDidNotOpen) {
    App& a = open_answered();
    Json deaf = test::local_printer("POS-80");
    deaf["listening"] = false;
    Json off = test::local_printer("HP-1");
    off["cfg"]["enabled"] = false;
    Json fresh = test::local_printer("Новый");
    fresh["cfg"] = Json::object();
    struct Case {
        const char* what;
        Json p;
        Json adapters;
        std::optional<std::string> copied;  // none: not copied
    };
    const Case cases[] = {
        {"shared, port not open", deaf, test::two_adapters(), "192.168.1.10:9101"},
        {"not shared", off, test::two_adapters(), std::nullopt},
        {"no settings yet", fresh, test::two_adapters(), std::nullopt},
        {"no address", deaf, Json::array(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a.adapters = read_adapters_leniently(c.adapters);
        tab().update_from(test::read_status(test::status_of(Json::array({c.p}))));
        // Earlier text in the clipboard makes "not copied" visible: it must still be there after
        // the click.
        tk::set_clipboard(tk(), "прежнее");
        tk().call({button(*tab().cards.at(0).second, "Копировать адрес"), "invoke"});
        EXPECT_EQ(tk().call({"clipboard", "get"}).text(), c.copied.value_or("прежнее"));
        // A shared printer with no adapter address gives the same message as one that isn't
        // shared.
        EXPECT_EQ(bar(), "  " + (c.copied ? "Скопировано: " + *c.copied : std::string("Принтер не в сети")));
    }
    // Copying works from what the window already holds, so no worker starts.
    EXPECT_EQ(workers.started(), ran);
}

}  // namespace
}  // namespace kestrelink::gui
