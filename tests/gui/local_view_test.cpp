// What the printers tab shows of a status, without a display: order, card texts and colours,
// the copied address and the settings dialog's request.
#include "gui/local_view.h"

#include <gtest/gtest.h>

#include "common/lenient_status.h"
#include "gui/look.h"

namespace kestrelink::gui {
namespace {

// The parts of a status as the window reads them.
std::vector<PrinterEntry> read_printers(const Json& list) {
    // The result is dereferenced without a check, so whatever is passed as the list, even {} or
    // null as in the last order cases, must still yield a status; there it has no printers.
    return read_status_leniently(Json{{"printers", list}})->printers;
}
PrinterEntry read(const Json& p) {
    return read_printer_leniently(p);
}
ShownSettings read_settings(const Json& s) {
    return s.get<ShownSettings>();
}

// Holds just the keys the ordering cases vary. Driver, port and cfg stay absent, which the lenient
// reader has to accept.
Json printer(const std::string& name, const std::string& kind, bool network = false) {
    return Json{{"name", name}, {"kind", kind}, {"network", network}};
}

// Ethernet at 192.168.1.10 and the VPN adapter wg0 at 10.8.0.2, in the service's order.
const Json ADAPTERS = Json::parse(R"([
    {"name": "Ethernet", "vpn": false, "addresses": [{"ip": "192.168.1.10", "prefix": 24}]},
    {"name": "wg0", "vpn": true, "addresses": [{"ip": "10.8.0.2", "prefix": 24}]}
])");
const Json LPD_ON = Json{{"lpd_enabled", true}};
const Json LPD_OFF = Json{{"lpd_enabled", false}};

// A receipt printer XP-80 on USB001 with `cfg`, its port listening or not.
Json pos(const Json& cfg, bool listening = true) {
    // Name and title are equal here, so a card built from this record has no "в Windows:" prefix
    // unless a test changes one of them.
    return Json{{"name", "POS-80"},       {"title", "POS-80"}, {"kind", "receipt"},      {"network", false},
                {"driver", "XP-80"},      {"port", "USB001"},  {"status_text", "готов"}, {"jobs", 0},
                {"listening", listening}, {"cfg", cfg}};
}
const Json SHARED = Json{{"enabled", true}, {"port", 9101}, {"queue", "XP80"}, {"split_idle_ms", 0}};
// Port and queue stay filled in, so a card that shows no address for this record does so because
// of enabled alone, not for want of a port.
const Json NOT_SHARED = Json{{"enabled", false}, {"port", 9101}, {"queue", "XP80"}};

// Three keys decide, in this order: virtual after the other kinds, network after local, then the
// name. In the first case the office network printer "a" still precedes the local virtual "A", so
// kind outranks network; "C" precedes "b" because U+0043 is below U+0062. Kinds other than virtual
// share one group, as the label printer "z" shows.
TEST(LocalOrder, OrdinaryFirstThenNotYetNetworkThenByCodePoint) {
    struct Case {
        const char* what;
        Json printers;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"the four of the tab",
         Json::array(
             {printer("b", "office"), printer("A", "virtual"), printer("a", "office", true), printer("C", "office")}),
         {"C", "b", "a", "A"}},
        {"a virtual network printer after a virtual one",
         Json::array({printer("x", "virtual", true), printer("y", "virtual"), printer("z", "label")}),
         {"z", "y", "x"}},
        {"code points: Latin, then Cyrillic, upper case first",
         Json::array({printer("я", "office"), printer("Я", "office"), printer("z", "office"), printer("Z", "office")}),
         {"Z", "z", "Я", "я"}},
        {"no network key counts as false",
         Json::array({printer("a", "office", true), Json{{"name", "b"}, {"kind", "office"}}}),
         {"b", "a"}},
        {"no list", Json::object(), {}},
        {"nothing", Json(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        for (const PrinterEntry& p : local_order(read_printers(c.printers)))
            names.push_back(p.spooler.name);
        EXPECT_EQ(names, c.names);
    }
    // Equal keys keep the service's order.
    const Json twins = Json::array({Json{{"name", "a"}, {"kind", "office"}, {"driver", "1"}},
                                    Json{{"name", "a"}, {"kind", "office"}, {"driver", "2"}}});
    // The two entries differ only in driver, so comparing names could not reveal a swap; whole
    // entries are compared instead.
    EXPECT_EQ(local_order(read_printers(twins)), read_printers(twins));
}

// The line is joined with " · ": the Windows name if a different title hides it, the kind in
// Russian, driver, port, and a closing mark for a network printer. An empty or null title counts
// as no title, so no prefix appears. The unknown kind "plotter" gives an empty word but keeps its
// separator, hence the line beginning with " · XP-80".
TEST(CardLook, TheDescriptionLine) {
    // The title is taken as Json rather than a string so that a case can send null.
    const auto entry = [](const std::string& name, const Json& title, const std::string& kind, bool network) {
        Json p = pos(NOT_SHARED);
        p["name"] = name;
        p["title"] = title;
        p["kind"] = kind;
        p["network"] = network;
        return p;
    };
    Json склад = entry("HP-1", "Склад", "office", true);
    склад["driver"] = "HP Universal";
    склад["port"] = "IP_192.168.1.20";
    struct Case {
        Json p;
        const char* sub;
    };
    const Case cases[] = {
        {entry("POS-80", "POS-80", "receipt", false), "чековый · XP-80 · порт USB001"},
        {склад, "в Windows: HP-1 · принтер · HP Universal · порт IP_192.168.1.20 · уже сетевой"},
        {entry("POS-80", "POS-80", "plotter", false), " · XP-80 · порт USB001"},
        {entry("POS-80", "", "label", false), "этикеточный · XP-80 · порт USB001"},
        {entry("POS-80", nullptr, "virtual", false), "виртуальный · XP-80 · порт USB001"},
        {entry("POS-80", "Касса 1", "receipt", false), "в Windows: POS-80 · чековый · XP-80 · порт USB001"},
    };
    // These cases carry no description, so the dumped record identifies the one that failed.
    for (const Case& c : cases)
        EXPECT_EQ(card_look(read(c.p), read_adapters_leniently(ADAPTERS), read_settings(LPD_ON)).sub, c.sub)
            << c.p.dump();
}

TEST(CardLook, TheAddressBlockBorderAndBadgeFollowSharingAndThePort) {
    const Json long_address = Json::parse(R"([
        {"name": "LAN", "vpn": false, "addresses": [{"ip": "192.168.100.200", "prefix": 24}]}])");
    Json long_port = SHARED;
    // The highest port with a 15-character address makes the longest IPv4 text, 15 + 1 + 5 = 21
    // characters, which must still leave the label in its column.
    long_port["port"] = 65535;
    struct Case {
        const char* what;
        Json p;
        Json adapters;
        Json settings;
        std::string addr;
        const char* addr_color;
        const char* border;
        bool badge;
    };
    const Case cases[] = {
        {"two adapters and LPD", pos(SHARED), ADAPTERS, LPD_ON,
         "192.168.1.10:9101       Ethernet\n"
         "10.8.0.2:9101           wg0 · VPN\n"
         "lpd://192.168.1.10/XP80",
         INK, BORDER_SHARED, true},
        {"two adapters without LPD", pos(SHARED), ADAPTERS, LPD_OFF,
         "192.168.1.10:9101       Ethernet\n"
         "10.8.0.2:9101           wg0 · VPN",
         INK, BORDER_SHARED, true},
        {"21 characters get one blank", pos(long_port), long_address, Json::object(), "192.168.100.200:65535   LAN",
         INK, BORDER_SHARED, true},
        {"no adapters: LPD has no address either", pos(SHARED), Json::array(), LPD_ON, "", INK, BORDER_SHARED, true},
        {"adapters without addresses", pos(SHARED), Json::parse(R"([{"name": "x", "vpn": false, "addresses": []}])"),
         LPD_ON, "", INK, BORDER_SHARED, true},
        {"shared, its port not open", pos(SHARED, false), ADAPTERS, LPD_ON, "порт 9101 не открылся — см. «Журнал»", RED,
         BORDER_FAULT, false},
        {"not shared", pos(NOT_SHARED), ADAPTERS, LPD_ON, "не доступен по сети", MUTED, BORDER_OFF, false},
        {"no settings yet", pos(Json::object()), ADAPTERS, LPD_ON, "не доступен по сети", MUTED, BORDER_OFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CardLook look = card_look(read(c.p), read_adapters_leniently(c.adapters), read_settings(c.settings));
        EXPECT_EQ(look.addr, c.addr);
        EXPECT_EQ(look.addr_color, c.addr_color);
        EXPECT_EQ(look.border, c.border);
        EXPECT_EQ(look.badge, c.badge);
    }
}

// The status text is shown as sent, capitals included, and the queue length is added only above
// zero, with null read as zero. The colour follows the status and not the queue: "печатает" is
// amber with 3 jobs and with none.
TEST(CardLook, TheStateLineAndItsColour) {
    struct Case {
        const char* status;
        Json jobs;
        Json cfg;
        const char* state;
        const char* color;
    };
    const Case cases[] = {
        {"печатает", 3, SHARED, "● печатает · в очереди 3", AMBER},
        {"печатает", 0, SHARED, "● печатает", AMBER},
        {"печатает", nullptr, SHARED, "● печатает", AMBER},
        {"Нет Бумаги", 1, SHARED, "● Нет Бумаги · в очереди 1", RED},
        {"готов", 0, SHARED, "● готов", GREEN},
        // A printer that is not shared is still a working printer: never grey.
        {"готов", 0, NOT_SHARED, "● готов", GREEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Json p = pos(c.cfg);
        p["status_text"] = c.status;
        p["jobs"] = c.jobs;
        const CardLook look = card_look(read(p), read_adapters_leniently(ADAPTERS), read_settings(LPD_ON));
        EXPECT_EQ(look.state, c.state);
        EXPECT_EQ(look.state_color, c.color);
    }
}

// Unlike the card, which replaces the address with a fault text when the port is not open, copying
// ignores listening and needs only sharing and an address. With nothing to copy the result is
// nullopt, not an empty string.
TEST(CopyAddress, TheFirstAddressAndTheRawPortOfASharedPrinterOnly) {
    struct Case {
        const char* what;
        Json p;
        Json adapters;
        std::optional<std::string> copied;
    };
    // The first address in adapter order wins, and a VPN adapter is not skipped: with wg0 alone
    // its address is the one copied.
    const Case cases[] = {
        {"shared and listening", pos(SHARED), ADAPTERS, "192.168.1.10:9101"},
        {"shared, port not open", pos(SHARED, false), ADAPTERS, "192.168.1.10:9101"},
        {"the VPN adapter alone", pos(SHARED), Json::array({ADAPTERS[1]}), "10.8.0.2:9101"},
        {"not shared", pos(NOT_SHARED), ADAPTERS, std::nullopt},
        {"no settings yet", pos(Json::object()), ADAPTERS, std::nullopt},
        {"no adapters", pos(SHARED), Json::array(), std::nullopt},
        {"no addresses", pos(SHARED), Json::parse(R"([{"name": "x", "vpn": false, "addresses": []}])"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(copy_address(read(c.p), read_adapters_leniently(c.adapters)), c.copied);
    }
}

// Numbers may have blanks around them or a plus sign, and are not range-checked: 70000 and -200 go
// into the request. The two fields differ when empty: an empty pause means 0, an empty port
// refuses the request, and a pause of one blank is refused too. The 20-digit value is refused
// because it exceeds a signed 64-bit integer.
TEST(PrinterRequest, PortAndPauseMustBeWholeNumbersTheRestGoesAsTyped) {
    struct Case {
        const char* port;
        const char* split;
        std::optional<std::string> body;  // none: "Порт и пауза — числа", nothing sent
    };
    // Bodies are compared as text, so key order and spacing are part of the expectation, as are
    // the blanks kept around title and queue.
    const std::string head = R"({"name": "POS-80", "title": " Касса 1 ", )";
    const std::string tail = R"(, "queue": " xp80 ", )";
    const Case cases[] = {
        {"9101", "300", head + R"("port": 9101)" + tail + R"("split_idle_ms": 300})"},
        {" 12 ", "", head + R"("port": 12)" + tail + R"("split_idle_ms": 0})"},
        {"+5", "-200", head + R"("port": 5)" + tail + R"("split_idle_ms": -200})"},
        {"70000", " 0 ", head + R"("port": 70000)" + tail + R"("split_idle_ms": 0})"},
        {"", "0", std::nullopt},
        {"91a0", "0", std::nullopt},
        {"1.5", "0", std::nullopt},
        {"12345678901234567890", "0", std::nullopt},
        {"9101", "1.5", std::nullopt},
        {"9101", " ", std::nullopt},
        {"9101", "12345678901234567890", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " / " + c.split);
        const auto request = printer_request("POS-80", " Касса 1 ", c.port, " xp80 ", c.split);
        // Mapping a refusal to nullopt lets one comparison check both whether a request was made
        // and its exact body.
        EXPECT_EQ(request ? std::optional(json_dump(*request)) : std::nullopt, c.body);
    }
}

}  // namespace
}  // namespace kestrelink::gui
