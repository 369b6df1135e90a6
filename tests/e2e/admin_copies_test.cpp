// An administrator keeps copies of the service's files by hard links, as link-based backups do
// (`ln config.json backup.json`). Each such file is still the service's own: it starts on the
// settings, reads the journal and the log, and adds its records; a settings save replaces
// config.json, so the other name keeps the settings it had. What stands at config.json and is
// none of the program's own: tests/e2e/file_failures_test.cpp.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>

#include "e2e/service_world.h"
#include "platform/sockets.h"
#include "support/http_reply.h"
#include "support/kestrelink_process.h"
#include "util/json.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(AdminCopies, TheServiceRunsOnHardLinkedFilesAndASaveLeavesTheOtherNameAsItWas) {
    test::ServiceWorld w;
    test::give_loopback_feed(w.data);
    Json cfg = json_parse(test::read_file(w.data / "config.json"));
    cfg["scan_extra"] = "10.0.0.0/24 — заметка администратора";
    cfg["printers"] = {{"Кухня", {{"enabled", true}, {"port", w.raw}, {"queue", "KUHNYA"}, {"split_idle_ms", 0}}}};
    cfg["printers"]["Кухня"]["title"] = "Кухня у окна";
    const std::string settings = json_dump(cfg, {2, true});
    test::write_file(w.data / "config.json", settings);
    const std::string old_record =
        R"({"t": "01.02.2026 10:00:00", "printer": "Кухня у окна", "proto": "LPD", "peer": "10.0.0.7", )"
        R"("size": 5, "ok": true, "info": "задание №1"})"
        "\r\n";
    const std::string old_line = "01.02.2026 10:00:00 INFO Запись, что была прежде\r\n";
    test::write_file(w.data / "jobs.jsonl", old_record);
    test::write_file(w.data / "kestrelink.log", old_line);
    for (const char* name : {"config.json", "jobs.jsonl", "kestrelink.log"})
        fs::create_hard_link(w.data / name, w.data / (std::string(name) + ".backup"));

    test::KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
    ASSERT_TRUE(test::eventually([&] { return test::port_accepts(w.raw) && test::port_accepts(w.panel); }, 30s))
        << w.log() << svc.err();

    // The settings are the administrator's: the printer's title, the note, and the journal's
    // record among the jobs.
    EXPECT_EQ(test::printer_offered(w.panel, "Кухня")["name"], "Кухня у окна");
    const Json status = test::parse_reply(test::http_get(w.panel, "/api/status")).json();
    EXPECT_EQ(status["settings"]["scan_extra"], "10.0.0.0/24 — заметка администратора");
    ASSERT_FALSE(status["jobs"].empty()) << status.dump();
    EXPECT_EQ(status["jobs"].back()["info"], "задание №1");

    // A job, and a save of the settings through the window's request.
    {
        auto c = platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(w.raw), 5s);
        c.send_all("%!PS\nshowpage\n");
    }
    ASSERT_TRUE(test::eventually([&] { return fs::exists(w.spool / "documents" / "1.json"); })) << w.log();
    const test::HttpReply reply = test::parse_reply(test::post_settings(w.panel, R"({"auto_update": false})", 10s));
    EXPECT_EQ(reply.status, 200) << reply.body;
    const fs::path journal_copy = w.data / "jobs.jsonl.backup";
    EXPECT_TRUE(test::eventually([&] { return test::read_file(journal_copy).size() > old_record.size(); }));

    // The log, read back as the window asks it, holds the earlier record and the new ones.
    const std::string tail = test::parse_reply(test::http_get(w.panel, "/api/log?lines=5000")).body;
    EXPECT_NE(tail.find("Запись, что была прежде"), std::string::npos) << tail;
    EXPECT_NE(tail.find("INFO Настройки изменены: auto_update=False"), std::string::npos) << tail;

    svc.signal(SIGINT);
    EXPECT_EQ(svc.wait(30s), std::optional<int>(0)) << svc.err();

    const Json saved = json_parse(test::read_file(w.data / "config.json"));
    EXPECT_EQ(saved["auto_update"], false);
    EXPECT_EQ(saved["printers"]["Кухня"]["title"], "Кухня у окна");
    EXPECT_EQ(saved["scan_extra"], "10.0.0.0/24 — заметка администратора");
    EXPECT_TRUE(test::read_file(w.data / "config.json.backup") == settings) << "the copy's bytes changed";
    EXPECT_EQ(fs::hard_link_count(w.data / "config.json.backup"), 1u);

    // The journal and the log at both names: the earlier record first, then the new ones.
    const std::string journal = test::read_file(w.data / "jobs.jsonl");
    EXPECT_EQ(test::read_file(journal_copy), journal);
    EXPECT_EQ(journal.rfind(old_record, 0), 0u) << journal;
    EXPECT_NE(journal.find(R"("proto": "RAW", "peer": "127.0.0.1")"), std::string::npos) << journal;
    const std::string log = w.log();
    EXPECT_EQ(test::read_file(w.data / "kestrelink.log.backup"), log);
    EXPECT_EQ(log.rfind(old_line, 0), 0u) << log;
    EXPECT_NE(log.find(" INFO Остановлен\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("чужое удалено"), std::string::npos) << log;
}

}  // namespace
}  // namespace kestrelink

#endif
