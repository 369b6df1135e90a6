// The tab «Мои принтеры» with real widgets: the order and life of its cards, the banner, the
// empty list, the refresh button, and how the three address states look.
#include "gui/local_tab.h"

#include <gtest/gtest.h>

#include "gui/app.h"
#include "gui/local_fixture.h"
#include "gui/local_view.h"
#include "gui/look.h"
#include "support/xvfb.h"

namespace kestrelink::gui {
namespace {

using test::local_printer;
using test::LocalPanelTest;
using test::LocalTabTest;
using test::status_of;

// Feeds the printers tab statuses built from JSON and reads the result back from the live Tk
// widgets. A status goes through read_status into update_from, or through the window's own
// _render, and the tab then updates its cards in place or builds them anew. The helpers list the
// cards, the widget tree and the packing order, so tests can compare whole lists and notice a
// widget that is extra, missing or out of place. The refresh test alone uses a running panel,
// where a click has to travel to the service and come back as a new status.
class LocalTabWidgets : public LocalTabTest {
protected:
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& [n, c] : tab().cards)
            out.push_back(n);
        return out;
    }
    // Every widget below `root`, depth first.
    std::vector<std::string> widgets(const std::string& root) {
        std::vector<std::string> out;
        for (const std::string& w : tk().call({"winfo", "children", root}).items()) {
            out.push_back(w);
            for (const std::string& below : widgets(w))
                out.push_back(below);
        }
        return out;
    }
    // Tk returns these in packing order and leaves out widgets that exist but aren't packed, so
    // one list shows both order and visibility.
    std::vector<std::string> packed(const std::string& master) { return tk().call({"pack", "slaves", master}).items(); }
};

TEST_F(LocalTabWidgets, CardsComeInOrderAreUpdatedInPlaceAndRebuiltWhenTheOrderChanges) {
    open_answered();
    Json printers = Json::array(
        {local_printer("b"), local_printer("A", "virtual"), local_printer("a", "office", true), local_printer("C")});
    tab().update_from(test::read_status(status_of(printers)));
    // Office printers come first, then network ones, then virtual ones. Within a group capitals
    // sort before small letters: "C" precedes "b" although it was sent last.
    ASSERT_EQ(names(), (std::vector<std::string>{"C", "b", "a", "A"}));
    std::vector<std::string> cards_on_screen;
    for (const auto& [n, c] : tab().cards)
        cards_on_screen.push_back(c->path());
    // The lists must be equal, so this also shows that the label for an empty list isn't packed
    // beside the cards.
    EXPECT_EQ(packed(tab().scroll->inner), cards_on_screen);

    // The next poll with the same printers: every card takes its new entry, no widget is made.
    const std::vector<std::string> before = widgets(tab().scroll->inner);
    // Counts the Tcl commands under ::kl::. An update that registers another callback, or a
    // rebuild that leaves old ones behind, would change the number.
    const size_t commands = tk().call({"info", "commands", "::kl::*"}).items().size();
    // Index 0 is "b" in the order sent, though its card is second on screen.
    printers[0]["status_text"] = "печатает";
    printers[0]["jobs"] = 2;
    tab().update_from(test::read_status(status_of(printers)));
    EXPECT_EQ(widgets(tab().scroll->inner), before);
    EXPECT_EQ(tk().call({"info", "commands", "::kl::*"}).items().size(), commands);
    EXPECT_EQ(text(card("b").state), "● печатает · в очереди 2");
    EXPECT_EQ(text(card("b").state, "-foreground"), AMBER);
    EXPECT_EQ(card("b").p, read_printer_leniently(printers[0]));

    // C becomes a network printer and moves after b: every card is new, the old ones are gone.
    printers[3]["network"] = true;
    tab().update_from(test::read_status(status_of(printers)));
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "C", "a", "A"}));
    // Only the empty-list label outlives a rebuild. The new cards must also get new widget paths,
    // or the old names would still exist.
    for (const std::string& w : before)
        EXPECT_EQ(tk().call({"winfo", "exists", w}).integer(), w == tab().empty ? 1 : 0) << w;
    // The same four printers need as many widgets as before, so nothing is left over from the old
    // cards.
    EXPECT_EQ(widgets(tab().scroll->inner).size(), before.size());
    EXPECT_EQ(tk().call({"info", "commands", "::kl::*"}).items().size(), commands);
}

TEST_F(LocalTabWidgets, TheSwitchShowsWhatTheServiceSaysAndOnlyAClickSendsARequest) {
    open_answered();
    Json p = local_printer("POS-80");
    p["cfg"]["enabled"] = false;
    tab().update_from(test::read_status(status_of(Json::array({p}))));
    // The reference and the trace below stay good through all steps, because a status with the
    // same printer keeps its card.
    LocalCard& c = card("POS-80");
    int writes = 0;
    const std::string count = tk().command([&] { ++writes; });
    // Tcl fires a write trace even when the value stays the same, so the counter tells a skipped
    // write from a repeated one.
    tk().call({"trace", "add", "variable", c.var.name(), "write", tk().script({count})});
    struct Step {
        const char* what;
        std::optional<bool> service;  // a status with this `enabled`; none: the user clicks
        const char* shown;
        int writes;
    };
    // Writes add up over the steps: the box starts at "0", so an equal status adds none, the first
    // "1" makes 1, the click 2, and the status that overrules the click 3.
    const Step steps[] = {
        {"the same value again", false, "0", 0},
        {"the service shares it", true, "1", 1},
        {"and again", true, "1", 1},
        {"the user unticks it", std::nullopt, "0", 2},
        {"the service still shares it", true, "1", 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.service) {
            p["cfg"]["enabled"] = *s.service;
            tab().update_from(test::read_status(status_of(Json::array({p}))));
        } else {
            tk().call({c.chk, "invoke"});
        }
        EXPECT_EQ(c.var.get(), s.shown);
        EXPECT_EQ(writes, s.writes);
    }
    // Statuses set the variable without running the switch's command; otherwise the two changes to
    // "1" would have started workers too.
    EXPECT_EQ(workers.started(), ran + 1);  // the click alone
}

TEST_F(LocalTabWidgets, TheBannerStaysAboveTheHintAndTheEmptyListSaysWhy) {
    open_answered();
    // Captions of the banner actions run so far. The name hides the fixture's worker count `ran`
    // inside this test.
    std::vector<std::string> ran;
    const std::string two_lines =
        "Раздача принтеров выключена: этот компьютер только ищет принтеры в сети.\nЧтобы его принтеры стали "
        "сетевыми, включите раздачу.";
    struct Step {
        const char* what;
        std::optional<std::string> text, button;
        std::optional<Json> st;  // none: the service did not answer
        bool banner_shown;
        const char* banner_text;
        std::optional<std::string> button_shown;  // its text; none: not packed
        const char* empty;                        // "": the empty label is not packed
    };
    const Json none = Json::array();
    // The steps share one tab and depend on their order: a hidden banner keeps its last text, so
    // "Нет ответа." is still expected in the three steps after it was shown.
    const Step steps[] = {
        {"down, task installed", "Служба Kestrelink установлена, но не отвечает.", "Запустить", std::nullopt, true,
         "Служба Kestrelink установлена, но не отвечает.", "Запустить", "Служба не отвечает — принтеров не видно."},
        {"down, not installed", two_lines, "Включить раздачу", std::nullopt, true, two_lines.c_str(),
         "Включить раздачу", "Служба не отвечает — принтеров не видно."},
        {"a text without a button", "Нет ответа.", std::nullopt, std::nullopt, true, "Нет ответа.", std::nullopt,
         "Служба не отвечает — принтеров не видно."},
        {"the service answers with printers", std::nullopt, std::nullopt,
         status_of(Json::array({local_printer("POS-80")})), false, "Нет ответа.", std::nullopt, ""},
        {"a status without printers", std::nullopt, std::nullopt, status_of(none), false, "Нет ответа.", std::nullopt,
         "К этому компьютеру не подключено ни одного принтера."},
        {"a status without the key", std::nullopt, std::nullopt, Json{{"version", "1.0.0"}}, false, "Нет ответа.",
         std::nullopt, "К этому компьютеру не подключено ни одного принтера."},
        {"down again", "Служба Kestrelink установлена, но не отвечает.", "Запустить", std::nullopt, true,
         "Служба Kestrelink установлена, но не отвечает.", "Запустить", "Служба не отвечает — принтеров не видно."},
        {"an empty text hides it", "", "Запустить", std::nullopt, false,
         "Служба Kestrelink установлена, но не отвечает.", "Запустить", "Служба не отвечает — принтеров не видно."},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const std::string label = s.button.value_or("");
        // `label` is captured by value because the action is stored and runs later, from the
        // button; `ran` outlives the loop and can be a reference.
        tab().show_banner(s.text, s.button, [&ran, label] { ran.push_back(label); });
        tab().update_from(test::read_status(s.st));
        tk().update();
        const std::vector<std::string> top = packed(tab().path());
        if (s.banner_shown) {
            // The three are the banner, the hint row and the scrolled list; a hidden banner leaves
            // the other two.
            ASSERT_EQ(top.size(), 3u);
            EXPECT_EQ(top[0], tab().banner.frame);
            EXPECT_EQ(top[1], tab().hint_row);
        } else {
            EXPECT_EQ(top, (std::vector<std::string>{tab().hint_row, tab().scroll->path()}));
        }
        EXPECT_EQ(text(tab().banner.lbl), s.banner_text);
        const std::vector<std::string> in_banner = packed(tab().banner.frame);
        // Looked up inside the banner's own frame, so the result doesn't depend on whether the
        // frame itself is shown. In the last step the button is still packed in a hidden banner.
        const bool button_packed = std::find(in_banner.begin(), in_banner.end(), tab().banner.btn) != in_banner.end();
        EXPECT_EQ(button_packed, s.button_shown.has_value());
        if (s.button_shown) {
            EXPECT_EQ(text(tab().banner.btn), *s.button_shown);
            tk().call({tab().banner.btn, "invoke"});
            EXPECT_EQ(ran.back(), *s.button_shown);
        }
        const std::vector<std::string> in_list = packed(tab().scroll->inner);
        const bool empty_packed = std::find(in_list.begin(), in_list.end(), tab().empty) != in_list.end();
        EXPECT_EQ(empty_packed, *s.empty != '\0');
        if (empty_packed) {
            EXPECT_EQ(text(tab().empty), s.empty);
        }
        // No status, an empty list and a missing "printers" key all leave the tab without cards;
        // only the label's text tells silence from an empty answer.
        EXPECT_EQ(tab().cards.empty(), !s.st || json_member(*s.st, "printers").empty());
    }
}

TEST_F(LocalTabWidgets, TheThreeAddressStatesOnScreen) {
    App& a = open_answered();
    a.adapters = read_adapters_leniently(test::two_adapters());
    a.settings = Json{{"lpd_enabled", true}}.get<ShownSettings>();
    Json shared = local_printer("POS-80", "receipt");
    shared["title"] = "Касса 1";
    shared["status_text"] = "печатает";
    shared["jobs"] = 3;
    shared["cfg"]["queue"] = "XP80";
    Json deaf = local_printer("HP-1");
    deaf["cfg"]["port"] = 9102;
    // Still enabled, so the card reports port 9102 as a fault instead of listing addresses nobody
    // could reach.
    deaf["listening"] = false;
    Json off = local_printer("Zebra", "label");
    off["cfg"] = Json{{"enabled", false}, {"port", 9103}, {"queue", "zebra"}};
    off["status_text"] = "Нет бумаги";
    // The whole screen, so the three cards fit.
    tk().call({"wm", "geometry", ".", "1040x800+0+0"});
    // Drawn as the window draws a status: no banner, the addresses in the header too.
    a._render(test::read_status(status_of(Json::array({shared, deaf, off}))));
    // Lets Tk finish its pending layout and drawing, which both ismapped and the screenshot depend
    // on.
    tk().update();
    EXPECT_FALSE(tk().call({"winfo", "ismapped", tab().banner.frame}).integer());
    struct Case {
        const char* name;
        const char* addr;
        const char* color;
        const char* border;
    };
    // The state is told three ways at once: text, text colour and border. Zebra's "Нет бумаги"
    // doesn't touch its address line, which depends on sharing.
    const Case cases[] = {
        {"POS-80", "192.168.1.10:9101       Ethernet\n10.8.0.2:9101           wg0 · VPN\nlpd://192.168.1.10/XP80", INK,
         BORDER_SHARED},
        {"HP-1", "порт 9102 не открылся — см. «Журнал»", RED, BORDER_FAULT},
        {"Zebra", "не доступен по сети", MUTED, BORDER_OFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LocalCard& lc = card(c.name);
        EXPECT_EQ(text(lc.addr), c.addr);
        EXPECT_EQ(text(lc.addr, "-foreground"), c.color);
        EXPECT_EQ(text(lc.path(), "-highlightbackground"), c.border);
    }
    EXPECT_EQ(text(card("POS-80").title), "Касса 1");
    EXPECT_EQ(text(card("POS-80").sub), "в Windows: POS-80 · чековый · Generic / Text Only · порт USB001");
    test::save_screenshot("local_tab_three_address_states");
}

TEST_F(LocalPanelTest, RefreshAsksTheServiceToReadItsPrintersAgain) {
    open_answered();
    ASSERT_EQ(tab().cards.size(), 1u);
    // Changes only what Windows reports; the tab keeps its one card until the service is asked to
    // read the list again.
    world.windows(Json::array({{{"name", "POS-80"}, {"port", "USB001"}, {"driver", "XP-80"}},
                               {{"name", "Новый"}, {"port", "USB002"}, {"driver", "XP-80"}}}));
    tk().call({tab().hint_row + ".refresh", "invoke"});
    ASSERT_EQ(workers.started(), ran + 1);
    settle();
    // The body is JSON null, as a refresh concerns no single printer.
    EXPECT_EQ(recording->posts(),
              (std::vector<test::RecordingApi::Post>{{"/api/refresh", nullptr, std::chrono::seconds(30)}}));
    EXPECT_TRUE(dialogs.shown.empty());
    // The success fetches a new status, which has the new printer.
    ASSERT_EQ(workers.started(), ran + 1);
    settle();
    // The fixture stored settings for POS-80 alone, so a printer without any still gets its card.
    EXPECT_EQ(tab().cards.size(), 2u);
}

}  // namespace
}  // namespace kestrelink::gui
