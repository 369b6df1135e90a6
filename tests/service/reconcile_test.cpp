// Listener reconciliation and the printer watch over real loopback ports and the spool folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include "print_server_world.h"
#include "support/blocked_file.h"
#include "support/spool_writer.h"
#include "support/where_tests_run.h"
#include "util/errors.h"
#include "util/text.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;
using test::wait_until;

bool accepts(int port) {
    try {
        platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(port), 2s).close();
        return true;
    } catch (const OsError&) {
        return false;
    }
}

std::string raw_thread(int port) {
    return "raw-" + std::to_string(port);
}

class Reconcile : public ::testing::Test {
protected:
    size_t logged(const std::string& text) { return world.w.logs.count(text); }
    std::string opened(const std::string& name, int port) {
        return fmt::format("«{}» доступен по сети: порт {} (RAW/JetDirect)", name, port);
    }
    std::string closed(const std::string& name, int port) { return fmt::format("Закрыл порт {} («{}»)", port, name); }
    std::string failed(const std::string& name, int port) {
        return fmt::format("Порт {} для «{}» не открылся: ", port, name);
    }
    void set(const char* key, const Json& value) {
        std::lock_guard hold(world.w.cfg->lock);
        world.w.cfg->data[key] = value;
    }

    test::PrintServerWorld world;
};

TEST_F(Reconcile, OpensSharedPresentPrintersAndSwapsPortsInOneGo) {
    KL_SKIP_ON_WINDOWS("the threads' names are read from /proc/self/task");
    world.windows({"Касса", "Склад", "Бухгалтерия"});
    const int a = test::free_port(), b = test::free_port(), c = test::free_port(), d = test::free_port();
    world.share("Касса", a);
    world.share("Склад", b);
    world.share("Бухгалтерия", c, 0, false);  // not shared
    world.share("Ушёл", d);                   // shared, but Windows no longer lists it
    world.open();

    EXPECT_EQ(world.listening("Касса"), a);
    EXPECT_EQ(world.listening("Склад"), b);
    EXPECT_EQ(world.listening("Бухгалтерия"), 0);
    EXPECT_EQ(world.listening("Ушёл"), 0);
    EXPECT_EQ(logged(opened("Касса", a)), 1u);
    EXPECT_TRUE(accepts(a));
    EXPECT_FALSE(accepts(c));
    EXPECT_TRUE(wait_until([&] {
        const auto names = test::thread_names();
        return names.count(raw_thread(a)) == 1 && names.count(raw_thread(b)) == 1;
    }));

    const size_t before = world.w.logs.records().size();
    world.k().reconcile();
    EXPECT_EQ(world.w.logs.records().size(), before) << "nothing to change, nothing logged";

    world.share("Касса", b);
    world.share("Склад", a);
    world.k().reconcile();
    EXPECT_EQ(logged(closed("Касса", a)), 1u);
    EXPECT_EQ(logged(closed("Склад", b)), 1u);
    EXPECT_EQ(logged("не открылся"), 0u);
    EXPECT_EQ(world.listening("Касса"), b);
    EXPECT_EQ(world.listening("Склад"), a);
    EXPECT_EQ(logged(opened("Касса", b)), 1u);
    EXPECT_TRUE(accepts(a));
    EXPECT_TRUE(accepts(b));
}

TEST_F(Reconcile, AHeldPortFailsEveryCycleAndOpensOnceFreed) {
    world.windows({"Касса"});
    const int first = test::free_port();
    world.share("Касса", first);
    world.open();
    auto held = std::make_unique<platform::Listener>(0, 1);  // another program's socket
    const int port = held->port();
    world.share("Касса", port);
    world.k().reconcile();
    EXPECT_EQ(logged(closed("Касса", first)), 1u);
    EXPECT_EQ(logged(failed("Касса", port)), 1u);
    EXPECT_EQ(world.listening("Касса"), 0);

    world.start_watcher();
    ASSERT_TRUE(wait_until([&] { return logged(failed("Касса", port)) >= 3; }));
    EXPECT_EQ(logged(opened("Касса", port)), 0u);
    held.reset();
    ASSERT_TRUE(wait_until([&] { return logged(opened("Касса", port)) == 1; }));
    EXPECT_EQ(world.listening("Касса"), port);
    EXPECT_TRUE(accepts(port));
}

// Closing a listener ends its accept loop at once; a connection it accepted before runs to its
// end and is printed.
TEST_F(Reconcile, ASwitchedOffPrinterStillPrintsTheJobItIsReceiving) {
    world.clock.factor = 0.1;  // the idle rule (30 s here) must not cut the job while the test waits
    world.windows({"Касса"});
    const int port = test::free_port();
    world.share("Касса", port);
    world.open();
    auto conn = platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(port), 5s);
    conn.send_all("начало ");
    ASSERT_TRUE(wait_until([&] { return test::KestrelinkProbe(world.k()).threads().running() == 2; }));

    world.share("Касса", port, 0, false);
    world.k().reconcile();
    EXPECT_EQ(logged(closed("Касса", port)), 1u);
    // Left running: the connection alone.
    EXPECT_TRUE(wait_until([&] { return test::KestrelinkProbe(world.k()).threads().running() == 1; }, 5s))
        << "accept thread still running";
    EXPECT_FALSE(accepts(port));

    conn.send_all("и конец");
    conn.close();
    ASSERT_TRUE(wait_until([&] { return world.spooler.jobs("Касса").size() == 1; }));
    EXPECT_EQ(world.spooler.jobs("Касса"), std::vector<std::string>{"начало и конец"});
}

TEST_F(Reconcile, TheWatcherFollowsPrintersThatGoAndComeBack) {
    world.windows({"Касса"});
    const int port = test::free_port();
    set("first_raw_port", test::free_port());
    world.share("Касса", port);
    world.open();
    world.start_watcher();

    world.windows({});
    ASSERT_TRUE(wait_until([&] { return logged(closed("Касса", port)) == 1; }));
    EXPECT_EQ(logged("Список принтеров изменился"), 1u);
    EXPECT_FALSE(accepts(port));

    // It comes back, and a new printer arrives that is shared by default.
    world.windows({"Касса", "Новый"});
    ASSERT_TRUE(wait_until([&] { return logged(opened("Касса", port)) == 2; }));
    ASSERT_TRUE(wait_until([&] { return world.listening("Новый") != 0; }));
    // The spool folder's list changes in one go; Wine's spooler adds the two printers one by one,
    // and a watch cycle may fall between them.
    const size_t changes = logged("Список принтеров изменился");
    if (test::ON_WINDOWS)
        EXPECT_TRUE(changes == 2u || changes == 3u) << changes;
    else
        EXPECT_EQ(changes, 2u);
    EXPECT_EQ(logged(opened("Новый", world.listening("Новый"))), 1u);
    EXPECT_TRUE(accepts(port));
    EXPECT_TRUE(accepts(world.listening("Новый")));
}

TEST_F(Reconcile, UntilAnEnumerationSucceedsNoRawListenerOpens) {
    KL_SKIP_ON_WINDOWS("a printer list the spooler cannot read is the spool folder's alone");
    const int port = test::free_port();
    world.share("Касса", port);
    test::write_spool_text(world.spooler.folder(), "не JSON");
    world.open();
    EXPECT_EQ(logged("Не получил список принтеров: "), 1u);
    EXPECT_EQ(world.listening("Касса"), 0);
    EXPECT_TRUE(world.k().present().empty());

    world.start_watcher();
    ASSERT_TRUE(wait_until([&] { return logged("Не получил список принтеров: ") >= 2; }));
    world.windows({"Касса"});
    ASSERT_TRUE(wait_until([&] { return world.listening("Касса") == port; }));
    EXPECT_TRUE(accepts(port));

    // A later failure keeps the last list: the listener stays.
    test::write_spool_text(world.spooler.folder(), "[");
    const size_t failures = logged("Не получил список принтеров: ");
    ASSERT_TRUE(wait_until([&] { return logged("Не получил список принтеров: ") >= failures + 2; }));
    EXPECT_EQ(world.listening("Касса"), port);
    EXPECT_EQ(logged(closed("Касса", port)), 0u);
}

TEST_F(Reconcile, AnErrorThatEscapesACycleIsLoggedAndTheWatchGoesOn) {
    world.windows({"Касса"});
    world.share("Касса", 0);
    {
        std::lock_guard hold(world.w.cfg->lock);
        world.w.cfg->data["printers"]["Касса"].erase("port");
    }
    world.k().refresh_printers();
    EXPECT_THROW(world.k().reconcile(), LookupError);
    world.start_watcher();
    ASSERT_TRUE(wait_until([&] { return logged("Проверка принтеров: ") >= 2; }));
    const int port = test::free_port();
    world.share("Касса", port);
    ASSERT_TRUE(wait_until([&] { return world.listening("Касса") == port; }));
}

// A printer that appears while its entry cannot be saved is not taken in, and every cycle says
// so; the printers already known still follow Windows meanwhile, and the new one is taken in once
// the save succeeds.
TEST_F(Reconcile, ANewPrinterThatCannotBeSavedWaitsWhileTheKnownOnesAreServed) {
    const int port = test::free_port();
    set("first_raw_port", test::free_port());
    world.windows({"Касса"});
    world.share("Касса", port);
    world.open();
    ASSERT_EQ(world.listening("Касса"), port);
    const std::string temporary = CONFIG_PATH() + ".tmp";
    {
        const test::BlockedFile refused(temporary);
        world.windows({"Новый"});
        world.start_watcher();
        ASSERT_TRUE(wait_until([&] { return logged("Проверка принтеров: ") >= 2; }));
        EXPECT_TRUE(wait_until([&] { return world.listening("Касса") == 0; }));
        world.windows({"Новый", "Касса"});
        EXPECT_TRUE(wait_until([&] { return world.listening("Касса") == port; }));
        std::lock_guard hold(world.w.cfg->lock);
        EXPECT_FALSE(world.w.cfg->data["printers"].contains("Новый"));
        EXPECT_EQ(logged("Новый принтер"), 0u);
    }
    EXPECT_TRUE(wait_until([&] { return logged("Новый принтер «Новый»") == 1; }));
}

// A port a hand edit made into something else than a number: that printer gets no listener, the
// others theirs, and the log tells it once however often the listeners are checked.
TEST_F(Reconcile, APortThatIsNoNumberOpensNothingAndIsLoggedOnce) {
    world.windows({"Касса", "Склад"});
    const int port = test::free_port();
    world.share("Касса", 0);
    world.share("Склад", port);
    {
        std::lock_guard hold(world.w.cfg->lock);
        world.w.cfg->data["printers"]["Касса"]["port"] = "не число";
    }
    world.k().refresh_printers();
    for (int i = 0; i < 3; ++i)
        world.k().reconcile();
    EXPECT_EQ(world.listening("Склад"), port);
    EXPECT_EQ(world.listening("Касса"), 0);
    EXPECT_EQ(logged("Принтер «Касса»: порт «\"не число\"» в config.json не число — порт не открыт"), 1u);
}

TEST_F(Reconcile, LpdListenerFollowsItsSwitchButNotItsPort) {
    KL_SKIP_ON_WINDOWS("the threads' names are read from /proc/self/task");
    const int port = test::free_port();
    set("lpd_port", port);
    set("lpd_enabled", true);
    world.open();
    EXPECT_EQ(logged(fmt::format("LPD слушает порт {}", port)), 1u);
    EXPECT_TRUE(accepts(port));
    EXPECT_TRUE(wait_until([&] { return test::thread_names().count("lpd") == 1; }));

    set("lpd_port", test::free_port());
    const size_t before = world.w.logs.records().size();
    world.k().reconcile();
    EXPECT_EQ(world.w.logs.records().size(), before) << "an open LPD listener stays on its port";
    EXPECT_EQ(world.k().listeners().lpd_port, port);

    set("lpd_enabled", false);
    world.k().reconcile();
    EXPECT_EQ(logged("LPD выключен"), 1u);
    EXPECT_FALSE(world.k().listeners().lpd);
    EXPECT_TRUE(wait_until([&] { return test::thread_names().count("lpd") == 0; }, 1s));
    EXPECT_FALSE(accepts(port));

    platform::Listener held(0, 1);
    set("lpd_port", std::to_string(held.port()));  // a text, as a hand-edited file may hold
    set("lpd_enabled", true);
    world.k().reconcile();
    EXPECT_EQ(logged(fmt::format("LPD-порт {} не открылся: ", held.port())), 1u);
    EXPECT_FALSE(world.k().listeners().lpd);
}

// A hand-edited port outside the range fails like a held one, and the log names it as written.
TEST_F(Reconcile, APortOutsideTheRangeIsLoggedAsConfigured) {
    world.windows({"Касса", "Склад"});
    world.share("Касса", 70000);
    world.share("Склад", -7);
    world.open();
    EXPECT_EQ(logged(failed("Касса", 70000)), 1u);
    EXPECT_EQ(logged(failed("Склад", -7)), 1u);
    EXPECT_EQ(world.listening("Касса"), 0);
    EXPECT_EQ(world.listening("Склад"), 0);
}

// A printer that found no port left stays out of every cycle without holding up the others.
TEST_F(Reconcile, APrinterWithoutAPortIsPassedOver) {
    world.windows({"Касса", "Склад"});
    const int port = test::free_port();
    world.share("Касса", port);
    set("first_raw_port", 65535);
    set("lpd_port", 65535);
    world.open();
    EXPECT_EQ(world.listening("Касса"), port);
    EXPECT_EQ(world.listening("Склад"), 0);
    EXPECT_EQ(logged("Новый принтер «Склад»: нет свободного порта"), 1u);

    world.open();
    EXPECT_EQ(world.listening("Касса"), port);
    EXPECT_EQ(logged("Новый принтер «Склад»"), 1u);
}

TEST(Listen, RefusesAPortOutsideTheRange) {
    EXPECT_THROW(_listen(65536), OsError);
    EXPECT_THROW(_listen(-1), OsError);
    EXPECT_GT(_listen(0)->port(), 0);
}

}  // namespace
}  // namespace kestrelink
