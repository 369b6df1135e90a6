#include "gui/look.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/lenient_status.h"
#include "support/window_test.h"
#include "util/errors.h"

namespace kestrelink::gui {
namespace {

TEST(AdapterLabel, NameWithTheVpnMarkOnlyForAVpnAdapter) {
    struct Case {
        AdapterEntry adapter;
        std::string want;
    };
    const Case cases[] = {
        {{.name = "Ethernet"}, "Ethernet"},
        {{.name = "wg0", .vpn = true}, "wg0 · VPN"},
        {{.name = "Подключение по локальной сети 2", .vpn = true}, "Подключение по локальной сети 2 · VPN"},
        {{.name = "", .vpn = true}, " · VPN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(adapter_label(c.adapter), c.want) << c.adapter.name;
}

// A reply's adapter without a name or a vpn mark of its kind is labelled by what it has; one that
// is no record is passed over (common/lenient_status.h).
TEST(AdapterLabel, OfAnAdapterAsTheWindowReadsIt) {
    const Json reply = Json::array({{{"vpn", true}},
                                    {{"name", "eth0"}},
                                    Json::object(),
                                    {{"name", 7}, {"vpn", 1}},
                                    Json::array(),
                                    {{"name", "wg0"}, {"vpn", true}}});
    std::vector<std::string> labels;
    for (const AdapterEntry& a : read_adapters_leniently(reply))
        labels.push_back(adapter_label(a));
    EXPECT_EQ(labels, (std::vector<std::string>{" · VPN", "eth0", "", "", "wg0 · VPN"}));
}

using Style = test::WindowTest;

// Windows has the theme "vista" and the window's own fonts; elsewhere "clam" stands in, and
// DejaVu Sans for "Segoe UI" (bold for "Segoe UI Semibold").
#ifdef _WIN32
constexpr const char* THEME = "vista";
constexpr const char* NORMAL_10 = "{Segoe UI} 10";
constexpr const char* HEAVY_10 = "{Segoe UI Semibold} 10";
constexpr const char* HEAVY_11 = "{Segoe UI Semibold} 11";
#else
constexpr const char* THEME = "clam";
constexpr const char* NORMAL_10 = "{DejaVu Sans} 10";
constexpr const char* HEAVY_10 = "{DejaVu Sans} 10 bold";
constexpr const char* HEAVY_11 = "{DejaVu Sans} 11 bold";
#endif

TEST_F(Style, TheSystemsThemeWithTheSixSettings) {
    _style(tk());
    EXPECT_EQ(tk().call({"ttk::style", "theme", "use"}).text(), THEME);
    struct Case {
        const char* style;
        const char* option;
        std::string want;
    };
    const Case cases[] = {
        {"TNotebook", "-background", BG},        {"TNotebook.Tab", "-font", NORMAL_10},
        {"TNotebook.Tab", "-padding", "10 6"},   {"Accent.TButton", "-font", HEAVY_10},
        {"Big.TCheckbutton", "-font", HEAVY_11}, {"Big.TCheckbutton", "-background", CARD},
        {"TCheckbutton", "-background", BG},     {"TCheckbutton", "-font", NORMAL_10},
        {"TRadiobutton", "-background", BG},     {"TRadiobutton", "-font", NORMAL_10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tk().call({"ttk::style", "lookup", c.style, c.option}).text(), c.want) << c.style << " " << c.option;
    // The derived styles keep the rest of their parents' look.
    EXPECT_EQ(tk().call({"ttk::style", "lookup", "Accent.TButton", "-padding"}).text(),
              tk().call({"ttk::style", "lookup", "TButton", "-padding"}).text());
}

TEST_F(Style, OnlyTksRefusalOfVistaFallsBack) {
    // A style command that refuses "vista", as Tk does on every system but Windows, and "clam" as
    // well, and records what it was asked.
    tk().call({"rename", "::ttk::style", "::kl_test_style"});
    tk().call({"proc", "::ttk::style", "args",
               "lappend ::asked $args\n"
               "if {$args eq {theme use vista}} {error {нет темы vista}}\n"
               "if {$args eq {theme use clam}} {error {нет темы clam}}\n"
               "::kl_test_style {*}$args"});
    try {
        _style(tk());
        ADD_FAILURE() << "no error";
    } catch (const tk::TkError& e) {
        EXPECT_EQ(std::string(e.what()), "нет темы clam");
    }
    EXPECT_EQ(tk().call({"set", "::asked"}).items(), (std::vector<std::string>{"theme use vista", "theme use clam"}));

    // Any other error leaves at once: here, a call from a thread that is not the window's.
    tk().call({"set", "::asked", ""});
    std::thread other([&] { EXPECT_THROW(_style(tk()), std::logic_error); });
    other.join();
    EXPECT_EQ(tk().call({"set", "::asked"}).text(), "");
}

}  // namespace
}  // namespace kestrelink::gui
