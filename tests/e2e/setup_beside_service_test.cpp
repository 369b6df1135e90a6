// The installer's choices (--apply-setup) beside a running service: the service keeps its
// settings in memory and its next save writes them whole, so a choice written into config.json
// beside it would be undone. The command changes nothing then and says why on standard error,
// ending with 1; once the service has stopped, the same command applies the choices. The locks
// behind it: tests/platform/settings_hold_test.cpp.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>

#include "e2e/service_world.h"
#include "support/http_reply.h"
#include "support/kestrelink_process.h"
#include "util/json.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string WHY =
    "Установщик: выбор не применён — работает служба Kestrelink, а её следующее сохранение вернуло бы прежние "
    "настройки; остановите службу и повторите";

TEST(SetupBesideService, TheChoicesBesideARunningServiceChangeNothingAndSayWhy) {
    test::ServiceWorld w;
    test::give_loopback_feed(w.data);
    const fs::path choices = w.root / "choices.txt";
    test::KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
    ASSERT_TRUE(test::eventually([&] { return test::port_accepts(w.panel); }, 30s)) << w.log() << svc.err();
    const std::string before = test::read_file(w.data / "config.json");
    const Json held = json_parse(before);
    ASSERT_TRUE(held["auto_update"].is_boolean()) << before;
    ASSERT_TRUE(held["printers"]["Кухня"]["enabled"].get<bool>()) << "shared as new printers are";
    // Each choice differs from what the service holds.
    const bool auto_update = !held["auto_update"].get<bool>();
    test::write_file(choices, std::string("auto_update=") + (auto_update ? "1" : "0") + "\nknown=Кухня\n");

    const auto setup = test::run_kestrelink(KL_BINARY, {"--apply-setup", choices.string()}, w.env(), 60s);
    EXPECT_EQ(setup.code, 1) << setup.err;
    EXPECT_EQ(setup.err, WHY + "\n");
    EXPECT_TRUE(test::read_file(w.data / "config.json") == before) << "config.json is changed";
    EXPECT_EQ(test::count_of(w.log(), " ERROR " + WHY + "\r\n"), 1u) << w.log();
    EXPECT_EQ(w.log().find("Установщик: сетевые принтеры"), std::string::npos) << w.log();

    // The service's next save keeps what it holds, and the printer stays shared.
    const test::HttpReply reply = test::parse_reply(test::post_settings(w.panel, R"({"discovery": false})", 10s));
    EXPECT_EQ(reply.status, 200) << reply.body;
    const Json saved = json_parse(test::read_file(w.data / "config.json"));
    EXPECT_EQ(saved["auto_update"], held["auto_update"]);
    EXPECT_TRUE(saved["printers"]["Кухня"]["enabled"].get<bool>());
    EXPECT_TRUE(test::printer_offered(w.panel, "Кухня").is_object());
    svc.signal(SIGINT);
    ASSERT_EQ(svc.wait(30s), std::optional<int>(0)) << svc.err();

    // With the service stopped the same choices apply.
    const auto later = test::run_kestrelink(KL_BINARY, {"--apply-setup", choices.string()}, w.env(), 60s);
    EXPECT_EQ(later.code, 0) << later.err;
    EXPECT_EQ(later.err, "");
    const Json applied = json_parse(test::read_file(w.data / "config.json"));
    EXPECT_EQ(applied["auto_update"], auto_update);
    EXPECT_FALSE(applied["printers"]["Кухня"]["enabled"].get<bool>());
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(SetupBesideService, "the Windows program's run beside its service: tests/wine/service_wine_test.cpp")
#endif
