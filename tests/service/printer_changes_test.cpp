// Printer and service settings changes against a real configuration file and real listeners on
// loopback, and the test page through a stand-in rundll32 on PATH.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/printer_settings.h"
#include "fakes/fake_processes.h"
#include "platform/sockets.h"
#include "service/kestrelink.h"
#include "service/kestrelink_world.h"
#include "service/print_server_world.h"
#include "support/blocked_file.h"
#include "support/stand_in_tools.h"
#include "util/errors.h"

namespace kestrelink::test {
namespace {

using namespace std::chrono_literals;

// Makes a real connection attempt of at most two seconds, so the answer reflects what the
// operating system accepts and not what the service believes. An OsError counts as closed; an
// exception of another type passes through and fails the calling test.
bool port_open(int port) {
    try {
        platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(port), 2s);
        return true;
    } catch (const OsError&) {
        return false;
    }
}

// Three configured printers: "Office 1" shared, "Office 2" unshared and no longer listed by
// Windows, "Label" shared with a title of its own. LPD is off; every port is a free one.
class SettingsTest : public ::testing::Test, public KestrelinkWorld {
protected:
    // The configuration is written and saved before the service starts, then the printer list is
    // set, then reconcile brings the listeners in line with both. The closing assertion is fatal,
    // so a test body does not run when "Office 1" is not reachable to begin with.
    void SetUp() override {
        cfg->data["panel_port"] = panel;
        cfg->data["lpd_port"] = lpd;
        cfg->data["lpd_enabled"] = false;
        cfg->data["printers"] = Json::object();
        Json& p = cfg->data["printers"];
        p["Office 1"] = to_json(PrinterSettings{.enabled = true, .port = p1, .queue = "office1"});
        p["Office 2"] = to_json(PrinterSettings{.enabled = false, .port = p2, .queue = "office2"});
        p["Label"] = to_json(PrinterSettings{.enabled = true, .port = p3, .queue = "label", .title = "Склад"});
        // The file has to exist before a test body runs: the tests compare its bytes before and
        // after a change, and saved() reads it.
        cfg->save();
        start();
        // "Office 2" is left out of this list but stays in the configuration. That lets tests tell
        // the two sources apart: its port and name still cause conflicts, while a test page for it
        // is refused.
        KestrelinkProbe(*k).set_printers(
            std::vector<SpoolerEntry>{{.name = "Office 1", .port = "USB001", .driver = "HP LaserJet"},
                                      {.name = "Label", .port = "USB002", .driver = "Zebra ZD420"}});
        k->reconcile();
        ASSERT_TRUE(port_open(p1));
    }

    // Reads the file afresh at each call, so the tests see what reached the disk and not what
    // cfg->data holds in memory.
    Json saved(const std::string& printer) const { return json_parse(read_file(CONFIG_PATH()))["printers"][printer]; }
    Json saved_value(const std::string& key) const { return json_parse(read_file(CONFIG_PATH()))[key]; }

    // How many info records read exactly `message`.
    size_t logged(const std::string& message) const {
        // Compares the level and the whole text, so a longer line that merely begins with the
        // message is not counted. The records accumulate over a test, which is why repeated checks
        // expect an unchanged count when nothing new was logged.
        size_t n = 0;
        for (const auto& r : logs.records())
            n += r.level == Level::Info && r.message == message;
        return n;
    }

    // Drawn while the fixture is constructed, hence before SetUp writes them into the
    // configuration. gtest builds a new fixture for each test, so each test draws its own set.
    const int panel = free_port(), lpd = free_port(), p1 = free_port(), p2 = free_port(), p3 = free_port();
};

// All cases run against one service with no reset in between. That works because a refusal must
// leave nothing behind; the comparisons after each case point to the one that broke this.
TEST_F(SettingsTest, RefusedChangesLeaveTheConfigurationAsItWas) {
    const std::string p2s = std::to_string(p2);
    const std::string queue_msg = "имя очереди LPD — только латиница, цифры, _ . -";
    struct Case {
        std::string name;
        Json ch;
        std::string message;  // "" : the number conversion's own text
    };
    // Values are converted before they are compared: p2 with blanks around it conflicts just like
    // the plain number. Titles conflict regardless of letter case, also with a printer's Windows
    // name, as "OFFICE 2" shows. A queue name of 41 permitted letters is refused for its length.
    // In the last case both values are bad and the port's message wins, although the queue is
    // written first.
    const Case cases[] = {
        {"Nope", Json::object(), "нет такого принтера"},
        {"office 1", {{"enabled", true}}, "нет такого принтера"},  // names are case-sensitive
        {"Office 1", {{"port", 0}}, "порт вне диапазона 1–65535"},
        {"Office 1", {{"port", 65536}}, "порт вне диапазона 1–65535"},
        {"Office 1", {{"port", "abc"}}, ""},
        {"Office 1", {{"port", nullptr}}, ""},
        // Office 2 is neither shared nor listed by Windows and still holds its port.
        {"Office 1", {{"port", p2}}, "порт " + p2s + " уже занят принтером «Office 2»"},
        {"Office 1", {{"port", " " + p2s + " "}}, "порт " + p2s + " уже занят принтером «Office 2»"},
        {"Office 1", {{"port", panel}}, "порт " + std::to_string(panel) + " занят самой программой"},
        // LPD is off, its port is still the program's.
        {"Office 1", {{"port", lpd}}, "порт " + std::to_string(lpd) + " занят самой программой"},
        {"Office 1", {{"port", 9199}}, "порт 9199 занят самой программой"},
        {"Office 1", {{"queue", "my queue"}}, queue_msg},
        {"Office 1", {{"queue", std::string(41, 'q')}}, queue_msg},
        {"Office 1", {{"queue", ""}}, queue_msg},
        {"Office 1", {{"queue", "   "}}, queue_msg},
        {"Office 1", {{"queue", "очередь"}}, queue_msg},
        {"Office 1", {{"title", "label"}}, "название «label» уже у принтера «Label»"},
        {"Office 1", {{"title", "СКЛАД"}}, "название «СКЛАД» уже у принтера «Label»"},
        {"Office 1", {{"title", "OFFICE 2"}}, "название «OFFICE 2» уже у принтера «Office 2»"},
        // The first failing check decides, before anything is stored.
        {"Office 1", {{"title", "Новое"}, {"split_idle_ms", "abc"}}, ""},
        {"Office 1", {{"enabled", false}, {"title", "Новое"}, {"port", 0}}, "порт вне диапазона 1–65535"},
        {"Office 1", {{"queue", "bad queue"}, {"port", p2}}, "порт " + p2s + " уже занят принтером «Office 2»"},
    };
    const std::string before = read_file(CONFIG_PATH());
    // Memory is compared as well as the file, since a value left behind in cfg->data would be
    // written out by the next successful save.
    const Json memory = cfg->data;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + json_dump(c.ch));
        try {
            k->update_printer(c.name, c.ch);
            ADD_FAILURE() << "accepted";
        } catch (const ValidationError& e) {
            // An empty expected message means that the type of the exception is all that is
            // checked here.
            if (!c.message.empty()) {
                EXPECT_EQ(e.what(), c.message);
            }
        }
        EXPECT_EQ(read_file(CONFIG_PATH()), before);
        EXPECT_EQ(cfg->data, memory);
    }
    // One case asks for sharing to be switched off together with a bad port; had that half been
    // applied, this listener would be gone.
    EXPECT_TRUE(port_open(p1));
}

// A whole number of any size, as a JSON number or as text, is judged by its value, so one beyond
// 64 bits is out of range and not unreadable. A fraction in a JSON number is cut off, while text
// with a fraction or exponent is refused. The port must lie in its range, but the pause is
// clamped: -5 becomes 0 and 1e30 becomes the largest long long.
TEST_F(SettingsTest, PortAndPauseOfAnySizeCompareAsNumbers) {
    const std::string q = std::to_string(free_port());
    const std::string range = "порт вне диапазона 1–65535";
    const std::string not_whole = "не целое число: «";
    const long long most = std::numeric_limits<long long>::max();
    struct Case {
        std::string request;  // a change of Office 2 as the JSON API receives it
        Json stored;          // what the change stores under its one key; null: refused
        std::string error;    // the refusal's text, or its beginning
    };
    // With q = 40123 the third request reads {"port": 40123.9} and stores 40123.
    // 18446744073709551615 is the largest unsigned 64-bit value; converted carelessly to a signed
    // type it would turn into -1. Empty text is refused as a port but means 0 as a pause.
    const Case cases[] = {
        {R"({"port": )" + q + "}", std::stoi(q), ""},
        {R"({"port": " )" + q + R"( "})", std::stoi(q), ""},
        {R"({"port": )" + q + ".9}", std::stoi(q), ""},
        {R"({"port": "99999999999999999999"})", nullptr, range},
        {R"({"port": "  -99999999999999999999 "})", nullptr, range},
        {R"({"port": "+1_000_000_000_000_000_000_000"})", nullptr, range},
        {R"({"port": "٩٩٩٩٩٩٩٩٩٩٩٩٩٩٩٩٩٩٩٩٩"})", nullptr, range},
        {R"({"port": 99999999999999999999})", nullptr, range},
        {R"({"port": 18446744073709551615})", nullptr, range},
        {R"({"port": 1e30})", nullptr, range},
        {R"({"port": -1e30})", nullptr, range},
        {R"({"port": -1})", nullptr, range},
        {R"({"port": "1e30"})", nullptr, not_whole},
        {R"({"port": "99999999999999999999.0"})", nullptr, not_whole},
        {R"({"port": "1.5"})", nullptr, not_whole},
        {R"({"port": "9 100"})", nullptr, not_whole},
        {R"({"port": "abc"})", nullptr, not_whole},
        {R"({"port": ""})", nullptr, not_whole},
        {R"({"port": null})", nullptr, not_whole},
        {R"({"port": [9100]})", nullptr, not_whole},
        {R"({"split_idle_ms": 250})", 250, ""},
        {R"({"split_idle_ms": "  250 "})", 250, ""},
        {R"({"split_idle_ms": 250.9})", 250, ""},
        {R"({"split_idle_ms": -5})", 0, ""},
        {R"({"split_idle_ms": -1e30})", 0, ""},
        {R"({"split_idle_ms": "-99999999999999999999"})", 0, ""},
        {R"({"split_idle_ms": 1e30})", most, ""},
        {R"({"split_idle_ms": "99999999999999999999"})", most, ""},
        {R"({"split_idle_ms": 0.4})", 0, ""},
        {R"({"split_idle_ms": ""})", 0, ""},
        {R"({"split_idle_ms": false})", 0, ""},
        {R"({"split_idle_ms": "1.5"})", nullptr, not_whole},
        {R"({"split_idle_ms": "abc"})", nullptr, not_whole},
        {R"({"split_idle_ms": "-1e30"})", nullptr, not_whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // The request is parsed from text so that numbers get the types the parser gives them,
        // including those too large for an integer type.
        const Json ch = json_parse(c.request);
        // Each request has exactly one key, and it also names the saved field to compare.
        const std::string key = ch.items().begin().key();
        try {
            // "Office 2" is not shared, so accepted ports need no listener. Accepted values stay
            // in place for the cases that follow.
            k->update_printer("Office 2", ch);
            EXPECT_EQ(c.error, "") << "accepted";
            EXPECT_EQ(saved("Office 2")[key], c.stored);
        } catch (const ValidationError& e) {
            EXPECT_TRUE(c.stored.is_null()) << e.what();
            // An empty prefix matches any text, so this check alone would let the refusal of an
            // acceptable value pass; the checks on either side of it catch that.
            EXPECT_TRUE(std::string(e.what()).starts_with(c.error)) << e.what();
            EXPECT_FALSE(c.error.empty()) << e.what();
        }
    }
}

TEST_F(SettingsTest, TwoPrintersOnOnePortRefuseEveryChangeUntilOneMoves) {
    // Written straight into the configuration, because update_printer would refuse to create this
    // conflict.
    cfg->data["printers"]["Office 2"]["port"] = p1;
    cfg->save();
    const std::string p1s = std::to_string(p1);
    try {
        // The request does not mention the port, yet the printer's stored port is checked too. The
        // empty change below is refused for the same reason.
        k->update_printer("Office 1", {{"enabled", true}});
        ADD_FAILURE() << "accepted";
    } catch (const ValidationError& e) {
        EXPECT_EQ(e.what(), "порт " + p1s + " уже занят принтером «Office 2»");
    }
    try {
        k->update_printer("Office 2", Json::object());
        ADD_FAILURE() << "accepted";
    } catch (const ValidationError& e) {
        EXPECT_EQ(e.what(), "порт " + p1s + " уже занят принтером «Office 1»");
    }
    // p2 is free again because "Office 2" was its holder before the conflict was set up. Once it
    // moves back, changes to "Office 1" are accepted as well.
    k->update_printer("Office 2", {{"port", p2}});
    k->update_printer("Office 1", {{"queue", "office2"}});  // queue names may repeat
    EXPECT_EQ(saved("Office 1")["queue"], "office2");
}

TEST_F(SettingsTest, PortChangeMovesTheListenerBeforeTheCallReturns) {
    const int p4 = free_port();
    k->update_printer("Office 1", {{"port", " " + std::to_string(p4) + " "}});
    EXPECT_EQ(saved("Office 1")["port"], p4);  // stored as a number
    // There is no waiting or retrying here: the new listener must accept, and the old one must be
    // gone, as soon as update_printer has returned.
    EXPECT_TRUE(port_open(p4));
    EXPECT_FALSE(port_open(p1));

    // The highest port is allowed; Office 2 is not shared, so nothing listens on it.
    k->update_printer("Office 2", {{"port", 65535.9}});
    // The fraction is cut off before the range check; compared as it stands, 65535.9 would exceed
    // the limit.
    EXPECT_EQ(saved("Office 2")["port"], 65535);
}

TEST_F(SettingsTest, SharingSwitchOpensAndClosesTheListener) {
    // The switch takes values of other types by truthiness: 0 turns sharing off, and the non-empty
    // text further down turns it on. The file holds a real boolean either way.
    k->update_printer("Office 1", {{"enabled", 0}});
    EXPECT_EQ(saved("Office 1")["enabled"], false);
    EXPECT_FALSE(port_open(p1));
    EXPECT_EQ(logged("«Office 1»: убран из сети"), 1u);

    k->update_printer("Office 1", {{"enabled", "да"}});
    EXPECT_EQ(saved("Office 1")["enabled"], true);
    EXPECT_TRUE(port_open(p1));
    EXPECT_EQ(logged("«Office 1»: сделан сетевым"), 1u);

    // Unchanged: no line.
    k->update_printer("Office 1", {{"enabled", true}});
    EXPECT_EQ(logged("«Office 1»: сделан сетевым"), 1u);
}

TEST_F(SettingsTest, TitleQueueAndPauseAreStoredAsConverted) {
    k->update_printer("Office 1", {{"title", "  Приёмная\t!!  2 "}, {"queue", " lp2 "}, {"split_idle_ms", -5}});
    Json e = saved("Office 1");
    // The outer blanks are trimmed, the tab and the exclamation marks go, and what separated the
    // two words shrinks to one space.
    EXPECT_EQ(e["title"], "Приёмная 2");
    EXPECT_EQ(e["queue"], "lp2");
    EXPECT_EQ(e["split_idle_ms"], 0);
    // An entry that had no title gets the key after its other keys.
    std::vector<std::string> keys;
    for (auto& [key, value] : e.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "port", "queue", "split_idle_ms", "title"}));
    EXPECT_EQ(logs.count("«Office 1»: название «Приёмная 2»"), 1u);

    // Its own title again: accepted, no line.
    k->update_printer("Office 1", {{"title", "Приёмная 2"}, {"split_idle_ms", 250.7}});
    EXPECT_EQ(saved("Office 1")["split_idle_ms"], 250);
    // logs.count matches a fragment here, unlike logged(). The count covers the whole test so far,
    // so 1 means that setting the same title again added no line.
    EXPECT_EQ(logs.count("название"), 1u);

    // The Windows name as title resets it.
    k->update_printer("Office 1", {{"title", "Office 1"}, {"split_idle_ms", ""}});
    // The reset is stored as an empty title, not as a copy of the Windows name.
    EXPECT_EQ(saved("Office 1")["title"], "");
    EXPECT_EQ(saved("Office 1")["split_idle_ms"], 0);
    EXPECT_EQ(logged("«Office 1»: название сброшено на имя в Windows"), 1u);

    // Null or empty resets, too; the other printer's title is taken from it by a reset.
    k->update_printer("Label", {{"title", nullptr}});
    EXPECT_EQ(saved("Label")["title"], "");
    // This must follow the reset of "Label": as long as that printer holds the title, the same
    // text is refused for another one.
    k->update_printer("Office 1", {{"title", "Склад"}});
    EXPECT_EQ(saved("Office 1")["title"], "Склад");
}

TEST_F(SettingsTest, ServiceSwitchesAreStoredConvertedAndLoggedAsReceived) {
    k->update_settings({{"lpd_enabled", 1}});
    EXPECT_EQ(saved_value("lpd_enabled"), true);
    EXPECT_TRUE(port_open(lpd));
    // The log shows the value as it came in, 1, while the file holds the converted true.
    EXPECT_EQ(logged("Настройки изменены: lpd_enabled=1"), 1u);

    k->update_settings({{"lpd_enabled", false}, {"foo", 1}});
    EXPECT_EQ(saved_value("lpd_enabled"), false);
    // An unknown key is dropped from both the file and the log line, and the rest of the request
    // still takes effect.
    EXPECT_FALSE(json_parse(read_file(CONFIG_PATH())).contains("foo"));
    EXPECT_FALSE(port_open(lpd));
    EXPECT_EQ(logged("Настройки изменены: lpd_enabled=False"), 1u);

    k->update_settings({{"scan_extra", "10.0.0.0/24"},
                        {"discovery", 0},
                        {"auto_update", ""},
                        {"panel_port", 1},
                        {"share_drivers", Json::array({1})},
                        {"auto_share_new", nullptr}});
    const Json file = json_parse(read_file(CONFIG_PATH()));
    EXPECT_EQ(file["scan_extra"], "10.0.0.0/24");
    EXPECT_EQ(file["discovery"], false);
    EXPECT_EQ(file["auto_update"], false);
    // A non-empty array counts as true, whereas 0, empty text and null all became false.
    EXPECT_EQ(file["share_drivers"], true);
    EXPECT_EQ(file["auto_share_new"], false);
    EXPECT_EQ(file["panel_port"], panel);  // not a switch a request may change
    // Names follow the order of the request, with panel_port left out because it was ignored.
    // Empty text leaves nothing after the equals sign, and null is written as None.
    EXPECT_EQ(logged("Настройки изменены: scan_extra=10.0.0.0/24, discovery=0, auto_update=, share_drivers=[1], "
                     "auto_share_new=None"),
              1u);
}

TEST_F(SettingsTest, EmptySettingsChangeStillSavesLogsAndReconciles) {
    // With the file removed, its existence afterwards proves that a save took place even though
    // the change was empty.
    std::filesystem::remove(CONFIG_PATH());
    // Set in memory alone, so the LPD port opens later only if update_settings goes on to
    // reconcile.
    cfg->data["lpd_enabled"] = true;  // stored earlier, not yet in effect
    k->update_settings(Json::object());
    EXPECT_TRUE(std::filesystem::exists(CONFIG_PATH()));
    EXPECT_TRUE(port_open(lpd));
    EXPECT_EQ(logged("Настройки изменены: "), 1u);
}

// A change whose save fails takes no effect: the service goes on as before (its listeners, the
// printers' names), config.json keeps its bytes, no line tells of the change, and the next change
// that is saved carries none of it.
TEST_F(SettingsTest, AChangeThatCannotBeSavedTakesNoEffect) {
    const int p4 = free_port();
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string untold;  // the beginning of the line that would tell of it
    };
    // Each entry touches something the loop can observe: a display name, a listener or a log line.
    // The port case has no line to look for, hence its empty text. The last entry shows that an
    // empty change attempts a save too, and so fails like the others.
    const Case cases[] = {
        {"a title",
         [&] {
             k->update_printer("Office 1", {{"title", "Приёмная"}});
         },
         "«Office 1»: название"},
        {"a title reset",
         [&] {
             k->update_printer("Label", {{"title", ""}});
         },
         "«Label»: название"},
        {"sharing off",
         [&] {
             k->update_printer("Office 1", {{"enabled", false}});
         },
         "«Office 1»: убран из сети"},
        {"sharing on",
         [&] {
             k->update_printer("Office 2", {{"enabled", true}});
         },
         "«Office 2»: сделан сетевым"},
        {"a port",
         [&] {
             k->update_printer("Office 1", {{"port", p4}, {"queue", "lp4"}});
         },
         ""},
        {"LPD on",
         [&] {
             k->update_settings({{"lpd_enabled", true}});
         },
         "Настройки изменены"},
        {"nothing at all", [&] { k->update_settings(Json::object()); }, "Настройки изменены"},
    };
    const std::string before = read_file(CONFIG_PATH());
    const Json memory = cfg->data;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Blocks the temporary file beside the configuration, which makes the save fail while
            // config.json itself stays readable for the comparison below. The inner scope ends the
            // block before the checks and before the final change, which has to succeed.
            const BlockedFile refused(CONFIG_PATH() + ".tmp");
            EXPECT_THROW(c.change(), OsError);
        }
        EXPECT_EQ(read_file(CONFIG_PATH()), before);
        EXPECT_EQ(cfg->data, memory);
        if (!c.untold.empty()) {
            EXPECT_FALSE(logs.has(c.untold));
        }
        // The names prove that neither title change took hold, and the ports below do the same for
        // sharing, for the move to p4 and for LPD.
        EXPECT_EQ(k->display_name("Office 1"), "Office 1");
        EXPECT_EQ(k->display_name("Label"), "Склад");
        EXPECT_TRUE(port_open(p1));
        EXPECT_FALSE(port_open(p4));
        EXPECT_FALSE(port_open(lpd));
    }

    k->update_settings({{"scan_extra", "10.0.0.0/24"}});
    Json expect = memory;
    expect["scan_extra"] = "10.0.0.0/24";
    // The whole document is compared, not just the new key, so any leftover of the failed changes
    // that got written along would show.
    EXPECT_EQ(json_parse(read_file(CONFIG_PATH())), expect);
    EXPECT_EQ(cfg->data, expect);
    EXPECT_EQ(logged("Настройки изменены: scan_extra=10.0.0.0/24"), 1u);
}

// A stand-in rundll32 first on PATH: records its arguments and its process id, then exits with
// KL_EXIT or turns into a long sleep when KL_SLEEP is set.
class TestPageTest : public SettingsTest {
protected:
    void SetUp() override {
        // gtest calls just the most derived SetUp, so the base one has to be called explicitly to
        // have a running service.
        SettingsTest::SetUp();
        // Arguments are written one per line, which shows where each one ends. exec replaces the
        // shell without changing the process id, so the id noted before it is also that of the
        // sleep. With KL_SLEEP empty or unset the test in brackets fails and the script goes on to
        // exit.
        write_stand_in(bin.path(), "rundll32",
                       "#!/bin/sh\n"
                       "printf '%s\\n' \"$@\" > \"$KL_ARGS\"\n"
                       "echo $$ > \"$KL_PID\"\n"
                       "[ -n \"$KL_SLEEP\" ] && exec sleep \"$KL_SLEEP\"\n"
                       "exit \"$KL_EXIT\"\n");
        put_first_on_path(env, bin.path());
        env.set("KL_ARGS", (bin / "args").string());
        env.set("KL_PID", (bin / "pid").string());
        env.set("KL_EXIT", "0");
        // Cleared in case the environment the tests were started from has it set.
        env.unset("KL_SLEEP");
    }
    TempDir bin;
};

TEST_F(TestPageTest, ToolExitCodeDecidesTheResult) {
    EXPECT_TRUE(k->test_page("Office 1"));
    // "Office 1" stands on a single line, so the name reached the tool as one argument despite its
    // space.
    EXPECT_EQ(read_file(bin / "args"), "printui.dll,PrintUIEntry\n/k\n/n\nOffice 1\n");
    EXPECT_EQ(logged("Пробная страница на «Office 1»: отправлена"), 1u);

    // The script reads this when it is started, so changing it between two calls is enough to get
    // a different result.
    env.set("KL_EXIT", "1");
    EXPECT_FALSE(k->test_page("Label"));
    EXPECT_EQ(logged("Пробная страница на «Label»: ошибка 1"), 1u);
}

TEST_F(TestPageTest, PrinterThatWindowsDoesNotListStartsNoTool) {
    // Configured but gone from Windows.
    try {
        k->test_page("Office 2");
        ADD_FAILURE() << "accepted";
    } catch (const ValidationError& e) {
        EXPECT_STREQ(e.what(), "нет такого принтера");
    }
    EXPECT_FALSE(std::filesystem::exists(bin / "args"));
}

TEST_F(TestPageTest, ToolThatOutlivesItsLimitIsEndedWithATimeOut) {
    env.set("KL_SLEEP", "30");
    // The 60 s limit cut short, though not below the time the tool takes to start and note its
    // process id.
    TestClock fast(test::factor_to_outlast_start(60s));
    // The global clock now points to a local object and has to be put back before the test ends.
    // EXPECT_THROW catches exceptions of other types too and does not leave the function, so the
    // reset below is reached.
    set_clock(&fast);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(k->test_page("Office 1"), TimeoutError);
    set_clock(nullptr);
    // Measured in real time, not by the test clock. Ten seconds is well below the tool's 30 s
    // sleep, so the call cannot have waited for it to finish by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    const pid_t pid = std::stoi(read_file(bin / "pid"));
    // Signal 0 delivers nothing and merely asks whether the process exists. ESRCH means that it
    // does not; a child that had ended but was not yet waited for would still be found, so this
    // covers the clean-up as well.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    // A time-out is reported by the exception alone, with neither the success line nor the error
    // line in the log.
    EXPECT_FALSE(logs.has("Пробная страница"));
}

TEST(TestPageLimit, ToolGetsSixtySecondsAndItsOutputIsCaptured) {
    KestrelinkWorld w;
    Kestrelink& k = w.start();
    KestrelinkProbe(k).set_printers(std::vector<SpoolerEntry>{{.name = "P", .port = "USB001", .driver = "HP"}});
    // Created after the service has started and before the test page, so the single call expected
    // below is the one made by test_page.
    FakeProcesses fake;
    k.test_page("P");
    // These two assertions are fatal because the lines after them index the list and dereference
    // the optional.
    ASSERT_EQ(fake.calls().size(), 1u);
    ASSERT_TRUE(fake.calls()[0].options.timeout.has_value());
    // Checks the nominal limit handed to the process call, which the time-out test with its
    // shortened clock cannot tell exactly.
    EXPECT_EQ(*fake.calls()[0].options.timeout, std::chrono::nanoseconds(60s));
    EXPECT_TRUE(fake.calls()[0].options.capture);
}

}  // namespace
}  // namespace kestrelink::test

#else
KL_LINUX_ONLY_FILE(ServicePrinterChanges, "POSIX kill and socket options in the test")
#endif
