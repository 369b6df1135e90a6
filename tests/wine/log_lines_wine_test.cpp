// The Windows program under Wine keeps one record to a line as the Linux one does: a queue name an
// LPD peer on the Linux side sends and a settings value a local program posts reach kestrelink.log,
// GET /api/log and standard output escaped — tag characters, variation selectors, Hangul fillers
// and the other invisible code points too, the joiners and a heart's emoji selector raw — and
// Notepad would find a record on every line.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "e2e/service_world.h"
#include "support/http_reply.h"
#include "support/lpd_client.h"
#include "support/record_lines.h"
#include "wine/wine_world.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;
using test::count_of;
using test::parse_reply;
using test::record_lines;

TEST(WineLogLines, APeersQueueNameAndASettingsValueStayOnTheirRecordsLine) {
    const auto setup = test::wine_setup();
    if (!setup) GTEST_SKIP() << test::NO_WINE;
    test::WineWorld world(*setup);
    auto svc = world.start({"--service"}, "out");
    ASSERT_TRUE(test::eventually([&] { return test::port_accepts(world.lpd) && test::port_accepts(world.panel); }, 90s))
        << world.log() << svc->err();

    const std::string forged = "01.01.2030 00:00:00 ERROR Служба остановлена";
    EXPECT_THROW(
        test::send_lpd_job(world.lpd,
                           "нет\rочереди\v\f\x1c\u0085\u2028\x1b[31m\r\u202eDROWSSAP\u200b\u00AD\u180E\U0001D173"
                           "ADMIN\U000E0048\U000E0049\U000E0044\U000E0044\U000E0045\U000E004E\u3164VS-ADMIN\U000E0138"
                           "\U000E0139\U000E0134\U000E0134\U000E0135\U000E013E\u2764\uFE0F\uFE0F\U000E0FFF\u200C",
                           "t", {"x"}),
        RuntimeError);
    EXPECT_EQ(parse_reply(test::post_settings(world.panel,
                                              R"({"scan_extra": "10.0.0.0/24\n)" + forged +
                                                  R"(\u001b[2J\u2067\ufeff\u2064\udb40\udc01"})",
                                              30s))
                  .status,
              200);

    const std::string queue_line =
        " WARNING LPD от 127.0.0.1: неизвестная очередь "
        "«нет\\rочереди\\x0b\\x0c\\x1c\\x85\\u2028\\x1b[31m\\r\\u202eDROWSSAP\\u200b\\xad\\u180e\\U0001d173"
        "ADMIN\\U000e0048\\U000e0049\\U000e0044\\U000e0044\\U000e0045\\U000e004e\\u3164VS-ADMIN\\U000e0138"
        "\\U000e0139\\U000e0134\\U000e0134\\U000e0135\\U000e013e\u2764\uFE0F\\ufe0f\\U000e0fff\u200C»";
    const std::string settings_line =
        " INFO Настройки изменены: scan_extra=10.0.0.0/24\\n" + forged + "\\x1b[2J\\u2067\\ufeff\\u2064\\U000e0001\r\n";
    ASSERT_TRUE(test::eventually([&] { return count_of(world.log(), settings_line) == 1; }, 30s)) << world.log();
    const std::string log = world.log();
    EXPECT_EQ(count_of(log, queue_line + "\r\n"), 1u) << log;
    EXPECT_TRUE(record_lines(log, "\r\n")) << log;
    // The panel gives the log's last lines joined by LF.
    const test::HttpReply tail = parse_reply(test::http_get(world.panel, "/api/log?lines=5000"));
    EXPECT_EQ(count_of(tail.body, queue_line), 1u) << tail.body;
    EXPECT_TRUE(record_lines(tail.body + "\n", "\n")) << tail.body;

    svc->signal(SIGINT);
    EXPECT_EQ(svc->wait(30s), std::optional<int>(0)) << svc->err();
    EXPECT_EQ(count_of(svc->out(), queue_line + "\r\n"), 1u) << svc->out();
    EXPECT_TRUE(record_lines(svc->out(), "\r\n")) << svc->out();
}

}  // namespace
}  // namespace kestrelink
