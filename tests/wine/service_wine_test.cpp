// The Windows program as the service under Wine, with real clients on the Linux side: jobs that
// reach Wine's spooler byte for byte, the journal and the log in their Windows form, the panel,
// the discovery answer, a panel port another program holds, failing printers, a failing request,
// the printer list and the interrupt.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/service_world.h"
#include "platform/log_file.h"
#include "platform/sockets.h"
#include "platform/udp.h"
#include "print/job_pool.h"
#include "service/job_journal.h"
#include "support/http_raw_client.h"
#include "support/http_reply.h"
#include "support/lpd_client.h"
#include "support/noise_bytes.h"
#include "support/process_usage.h"
#include "support/xvfb.h"
#include "util/json.h"
#include "util/retry_pause.h"
#include "util/text.h"
#include "wine/wine_world.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::count_of;
using test::http_get;
using test::HttpReply;
using test::OFFICE;
using test::parse_reply;
using test::PDF;
using test::port_accepts;
using test::windows_path;
using test::WineWorld;
using test::write_file;

constexpr size_t MiB = size_t{1} << 20;

// True when every LF of `bytes` follows a CR and no CR stands alone or doubles one.
::testing::AssertionResult crlf_lines(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        const bool lf = bytes[i] == '\n', cr = bytes[i] == '\r';
        if (lf && (i == 0 || bytes[i - 1] != '\r')) return ::testing::AssertionFailure() << "bare LF at " << i;
        if (cr && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))
            return ::testing::AssertionFailure() << "CR without LF at " << i;
    }
    return ::testing::AssertionSuccess();
}

// "задание №" and the spooler's job number.
bool job_number(const std::string& info) {
    const std::string head = "задание №";
    return info.size() > head.size() && info.starts_with(head) && info[head.size()] != '0' &&
           std::all_of(info.begin() + static_cast<long>(head.size()), info.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// A local time text "%d.%m.%Y %H:%M:%S".
bool time_text(const std::string& t) {
    const std::string form = "00.00.0000 00:00:00";
    if (t.size() != form.size()) return false;
    for (size_t i = 0; i < t.size(); ++i)
        if (form[i] == '0' ? !(t[i] >= '0' && t[i] <= '9') : t[i] != form[i]) return false;
    return true;
}

// The datagram the service answers a probe from loopback with; "" when none came.
std::string discovery_datagram(int udp_port) {
    platform::UdpSocket probe;
    probe.bind_any(0);
    probe.set_recv_timeout(500ms);
    for (int i = 0; i < 20; ++i) {
        probe.send_to("KESTRELINK-DISCOVER 1", "127.0.0.1", static_cast<uint16_t>(udp_port));
        try {
            if (const auto reply = probe.receive(4096)) return reply->data;
        } catch (const OsError&) {
            // Refused: the responder has not opened its port yet.
        }
    }
    return {};
}

// The program under Wine gets its data folder as a Windows path; the support still gives that
// folder its loopback feed before anything starts, and refuses a folder it cannot see from Linux.
TEST(WineSupport, AWindowsDataFolderGetsItsLoopbackFeedOnDriveZOnly) {
    test::TempDir root;
    const fs::path data = root / "данные";
    test::KestrelinkProcess p("/bin/true", {}, {{"KESTRELINK_DIR", test::windows_path(data)}}, root / "out");
    EXPECT_EQ(p.wait(10s), std::optional<int>(0));
    EXPECT_EQ(json_parse(test::read_file(data / "config.json"))["update_feed"], test::LOOPBACK_FEED);
    EXPECT_THROW(
        test::KestrelinkProcess("/bin/true", {}, {{"KESTRELINK_DIR", "C:\\ProgramData\\Kestrelink"}}, root / "out2"),
        std::logic_error);
}

class WineService : public ::testing::Test {
protected:
    void SetUp() override {
        const auto setup = test::wine_setup();
        if (!setup) GTEST_SKIP() << test::NO_WINE;
        world.emplace(*setup);
    }

    // The service, once «Офис» takes jobs; a Wine process starts slowly on a busy machine.
    std::unique_ptr<test::KestrelinkProcess> start_service() {
        auto svc = world->start({"--service"}, "out");
        const bool up = test::eventually([&] { return port_accepts(world->raw); }, 90s);
        EXPECT_TRUE(up) << world->log() << svc->out() << svc->err();
        return up ? std::move(svc) : nullptr;
    }
    // Waits until the journal holds `n` records.
    bool journaled(size_t n, std::chrono::milliseconds limit = 120s) {
        return test::eventually([&] { return world->journal_records().size() >= n; }, limit);
    }
    // Ctrl+C on the service's console: the service logs its stop and ends with 0.
    void interrupt(test::KestrelinkProcess& svc) {
        svc.signal(SIGINT);
        const auto code = svc.wait(30s);
        ASSERT_TRUE(code.has_value()) << "still running after SIGINT\n" << world->log();
        EXPECT_EQ(*code, 0) << svc.err();
        EXPECT_EQ(count_of(world->log(), " INFO Остановлен\r\n"), 1u) << world->log();
        EXPECT_NE(svc.out().find(" INFO Остановлен\r\n"), std::string::npos) << svc.out();
    }

    // hold_file.exe holding `file` as `mode` says (tests/support/win32/hold_file.cpp), from the
    // moment it said so until let_go; its output in `name` of the world's folder.
    struct Holder {
        std::unique_ptr<test::KestrelinkProcess> process;
        fs::path stop;
    };
    Holder hold(const fs::path& file, const std::string& mode, const std::string& name) {
        const auto setup = test::wine_setup();
        Holder h{nullptr, world->root / (name + "-stop")};
        h.process = std::make_unique<test::KestrelinkProcess>(
            setup->wine64.string(),
            std::vector<std::string>{(setup->build / "hold_file.exe").string(), windows_path(file),
                                     windows_path(h.stop), mode},
            std::map<std::string, std::string>{}, world->root / name);
        EXPECT_TRUE(test::eventually([&] { return h.process->out().find("held") != std::string::npos; }, 60s))
            << name << ": " << h.process->out() << h.process->err();
        return h;
    }
    void let_go(Holder& h) {
        write_file(h.stop, "");
        EXPECT_EQ(h.process->wait(30s), std::optional<int>(0));
    }

    std::optional<WineWorld> world;
};

// A 16 MiB and a 100 MiB RAW job (past the memory budget of all jobs: it goes on in a file of
// the data folder and is read back from there) and an LPD job with a Cyrillic title: each
// arrives as one file of its own, byte for byte, through Wine's spooler, and the journal and
// the log record them as on Linux, with Windows line ends.
TEST_F(WineService, JobsFromLinuxArriveThroughTheWindowsSpoolerByteForByte) {
    auto svc = start_service();
    ASSERT_TRUE(svc);
    const std::string small = test::noise_bytes(16 * MiB, 1), big = test::noise_bytes(100 * MiB, 2);
    const std::string lpd = "%!PS\n% Отчёт\n" + test::noise_bytes(64 * 1024, 3) + "\x1b%-12345X";

    platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(world->raw), 5s).send_all(small);
    ASSERT_TRUE(journaled(1)) << world->log();
    const uint64_t baseline = test::peak_resident(svc->pid());

    // While the big job is in the service, its bytes beyond the budget sit in a file of the
    // data folder.
    std::atomic<bool> done{false}, spilled{false};
    std::thread watch([&] {
        while (!done) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(world->data, ec))
                if (e.path().extension() == ".part") spilled = true;
            std::this_thread::sleep_for(5ms);
        }
    });
    platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(world->raw), 5s).send_all(big);
    const bool big_journaled = journaled(2);
    done = true;
    watch.join();
    ASSERT_TRUE(big_journaled) << world->log();
    EXPECT_TRUE(spilled) << "no spill file seen in the data folder";
    const uint64_t peak = test::peak_resident(svc->pid());
    // Held whole, the job would add some 84 MiB to the 16 MiB the first one left in the pool;
    // within the budget it adds the rest of the pool and Wine's own buffers.
    EXPECT_LT(peak - baseline, JOB_MEMORY_BUDGET) << "peak " << peak / MiB << " MiB after " << baseline / MiB << " MiB";

    test::send_lpd_job(world->lpd, "ofis", "Отчёт за квартал №3.pdf", {lpd});
    ASSERT_TRUE(journaled(3)) << world->log();

    // One file per job, each the job's bytes.
    std::multiset<std::string> arrived;
    for (const fs::path& f : world->job_files())
        arrived.insert(test::read_file(f));
    ASSERT_EQ(arrived.size(), 3u);
    EXPECT_EQ(arrived.count(small), 1u);
    EXPECT_EQ(arrived.count(big), 1u);
    EXPECT_EQ(arrived.count(lpd), 1u);

    const std::string journal = world->journal();
    EXPECT_TRUE(crlf_lines(journal));
    const auto records = world->journal_records();
    const std::vector<std::pair<std::string, size_t>> expected = {
        {"RAW", small.size()}, {"RAW", big.size()}, {"LPD", lpd.size()}};
    std::set<std::string> numbers;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const Json& r = records[i];
        // Each line is the record in the one compact form, keys in their order.
        EXPECT_NE(journal.find(json_dump(r) + "\r\n"), std::string::npos);
        std::vector<std::string> keys;
        for (const auto& [key, value] : r.items())
            keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"t", "printer", "proto", "peer", "size", "ok", "info"}));
        EXPECT_TRUE(time_text(r["t"])) << r["t"];
        EXPECT_EQ(r["printer"], OFFICE);
        EXPECT_EQ(r["proto"], expected[i].first);
        EXPECT_EQ(r["peer"], "127.0.0.1");
        EXPECT_EQ(r["size"], expected[i].second);
        EXPECT_EQ(r["ok"], true);
        const std::string info = r["info"];
        EXPECT_TRUE(job_number(info)) << info;
        numbers.insert(info);
        EXPECT_EQ(count_of(world->log(), " INFO " + expected[i].first + " OK от 127.0.0.1 → «Офис»: " +
                                             std::to_string(expected[i].second) + " байт, " + info + "\r\n"),
                  1u)
            << world->log();
    }
    EXPECT_EQ(numbers.size(), 3u) << "the spooler numbers every job anew";
    EXPECT_TRUE(crlf_lines(world->log()));
    for (const auto& e : fs::directory_iterator(world->data))
        EXPECT_NE(e.path().extension(), ".part") << e.path();

    interrupt(*svc);
}

// What the panel and the discovery responder of the Windows program tell Linux clients: the
// Wine printers with their ports and kinds, the page, the offer, and the probe's answer in the
// very bytes the service writes on Linux for the same state.
TEST_F(WineService, PanelAndDiscoveryShowTheWinePrinters) {
    auto svc = start_service();
    ASSERT_TRUE(svc);

    const std::string status = http_get(world->panel, "/api/status");
    ASSERT_EQ(status.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << status;
    const Json s = parse_reply(status).json();
    const Json* office = nullptr;
    const Json* pdf = nullptr;
    for (const Json& p : s["printers"]) {
        if (p["name"] == OFFICE) office = &p;
        if (p["name"] == PDF) pdf = &p;
    }
    ASSERT_TRUE(office && pdf) << s["printers"].dump();
    EXPECT_EQ((*office)["port"], test::port_with_a_file_per_job(world->jobs));
    EXPECT_EQ((*office)["virtual"], false);
    EXPECT_EQ((*office)["network"], false);
    EXPECT_EQ((*office)["status_text"], "готов");
    EXPECT_EQ((*office)["listening"], true);
    EXPECT_EQ((*office)["cfg"]["port"], world->raw);
    EXPECT_EQ((*pdf)["port"], "PORTPROMPT:");
    EXPECT_EQ((*pdf)["virtual"], true);
    EXPECT_EQ((*pdf)["listening"], false);
    // A virtual printer the service sees for the first time is taken in, not shared.
    EXPECT_EQ((*pdf)["cfg"]["enabled"], false);
    EXPECT_EQ(s["lpd"], true);
    EXPECT_EQ(s["settings"]["panel_port"], world->panel);

    const std::string raw = http_get(world->panel, "/");
    const HttpReply page = parse_reply(raw);
    ASSERT_EQ(page.status_line, "HTTP/1.0 200 OK") << raw.substr(0, 300);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_TRUE(page.body.starts_with("<!doctype html>"));
    EXPECT_NE(page.body.find("Офис"), std::string::npos);

    // Other computers are offered the shared printer alone.
    const Json offer = parse_reply(http_get(world->panel, "/api/printers")).json();
    ASSERT_EQ(offer["printers"].size(), 1u) << offer.dump();
    EXPECT_EQ(offer["printers"][0]["name"], OFFICE);
    EXPECT_EQ(offer["printers"][0]["port"], world->raw);

    const Json reply = {{"kl", 1},
                        {"host", s["host"]},
                        {"host_id", s["host_id"]},
                        {"version", "1.3.4"},
                        {"panel", world->panel},
                        {"n", 1},
                        {"f", 0}};
    EXPECT_EQ(discovery_datagram(world->udp), json_dump(reply));

    interrupt(*svc);
}

// What an administrator reads of the computer: the host name as the socket layer reports it,
// case and length kept (the NetBIOS name would be "BUHGALTERIA-KAS"), in the status, the offer,
// the page's title and the discovery answer; `computer` stays COMPUTERNAME; and the data
// folder's paths written with "\\" only, although the environment wrote the folder with "/".
TEST_F(WineService, TheSocketLayersHostNameAndWindowsPaths) {
    if (!WineWorld::uts_namespaces()) GTEST_SKIP() << "no UTS namespace can be made here";
    const std::string host = "Buhgalteria-Kassa2";
    const std::string data = test::windows_path(world->data);
    const std::string written = "Z:" + world->data.generic_string();
    ASSERT_NE(written.find('/'), std::string::npos);
    auto svc = world->start_named(host, {"--service"}, "out", {{"KESTRELINK_DIR", written}});
    ASSERT_TRUE(test::eventually([&] { return port_accepts(world->raw); }, 90s)) << world->log() << svc->err();

    const Json s = parse_reply(http_get(world->panel, "/api/status")).json();
    EXPECT_EQ(s["host"], host);
    // COMPUTERNAME: the NetBIOS name, upper case and at most 15 characters, which Wine takes from
    // the host name at a time of its own choosing.
    const std::string computer = json_text(s["computer"]);
    EXPECT_FALSE(computer.empty());
    EXPECT_LE(computer.size(), 15u) << computer;
    EXPECT_EQ(computer, upper(computer));
    EXPECT_EQ(s["data_dir"], data);
    EXPECT_EQ(json_text(s["data_dir"]).find('/'), std::string::npos) << s["data_dir"];
    EXPECT_EQ(parse_reply(http_get(world->panel, "/api/printers")).json()["host"], host);
    const std::string page = parse_reply(http_get(world->panel, "/")).body;
    EXPECT_NE(page.find("<title>Kestrelink — " + host + "</title>"), std::string::npos) << page.substr(0, 400);
    EXPECT_NE(page.find("Настройки: " + data + "\\config.json · журнал: " + data + "\\kestrelink.log</p>"),
              std::string::npos)
        << page;
    EXPECT_EQ(json_parse(discovery_datagram(world->udp))["host"], host);

    interrupt(*svc);
}

// The panel page of the Windows program as a browser on Linux draws it, kept for a person to look
// at (<Linux build>/screenshots/wine-panel.png). The Windows stage installs Debian's Chromium.
TEST_F(WineService, PanelPageDrawnByChromiumIsKeptAsAPicture) {
    const fs::path chromium = "/usr/bin/chromium";
    if (!fs::exists(chromium)) GTEST_SKIP() << "no " << chromium << ": scripts/test-windows installs it";
    auto svc = start_service();
    ASSERT_TRUE(svc);
    const std::string png = test::screenshot_path("wine-panel");
    fs::remove(png);
    const auto r =
        test::run_kestrelink(chromium.string(),
                             {"--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--no-first-run",
                              "--user-data-dir=" + (world->root / "chromium").string(), "--window-size=1280,1600",
                              "--screenshot=" + png, "http://127.0.0.1:" + std::to_string(world->panel) + "/"},
                             {{"HOME", (world->root / "chromium").string()}}, 120s);
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(fs::exists(png)) << r.err;
    const std::string picture = test::read_file(fs::path(png));
    ASSERT_GT(picture.size(), 24u);
    EXPECT_EQ(picture.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The picture has the window's size (IHDR: width and height, big-endian).
    const auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(picture[at])) << 24) | (uint32_t(uint8_t(picture[at + 1])) << 16) |
               (uint32_t(uint8_t(picture[at + 2])) << 8) | uint32_t(uint8_t(picture[at + 3]));
    };
    EXPECT_EQ(be32(16), 1280u);
    EXPECT_EQ(be32(20), 1600u);
    interrupt(*svc);
}

// A panel port that a Linux program holds: the service's error line with Windows' own reason,
// code 1, and neither a print port nor the discovery port opened.
TEST_F(WineService, APanelPortHeldOnTheLinuxSideEndsTheServiceWithCodeOne) {
    platform::Listener holder(static_cast<uint16_t>(world->panel), 1);
    const auto r = world->run({"--service"});
    EXPECT_EQ(r.code, 1) << r.err;
    const std::string log = world->log();
    const std::string head = " ERROR Панель на порту " + std::to_string(world->panel) + " не открылась (";
    const auto at = log.find(head);
    ASSERT_NE(at, std::string::npos) << log;
    const auto end = log.find("). Возможно, Kestrelink уже запущен.\r\n", at);
    ASSERT_NE(end, std::string::npos) << log;
    const std::string reason = log.substr(at + head.size(), end - at - head.size());
    // Windows' own reason: WSAEADDRINUSE by its number, and what Windows says of it.
    EXPECT_EQ(reason.rfind("[WinError 10048] ", 0), 0u) << reason;
    EXPECT_GT(reason.size(), std::string("[WinError 10048] ").size()) << reason;
    EXPECT_EQ(log.find("слушает"), std::string::npos) << log;
    EXPECT_FALSE(port_accepts(world->raw));
    EXPECT_FALSE(port_accepts(world->lpd));
}

// The Windows program never keeps a data folder others may change: it moves it aside and makes
// its own, and never uses a journal others may change: what Wine shows of owner and rights is the
// Unix owner and mode, so that is what the check reads and the new folder gets here (the Windows
// form's rule itself is tested on security descriptors, platform_own_rights_win32_test).
TEST_F(WineService, AFolderEveryoneMayChangeIsMovedAsideAndAJournalOfOthersIsNotUsed) {
    write_file(world->data / "jobs.jsonl", "{\"t\": \"planted\"}\n");
    fs::permissions(world->data / "jobs.jsonl", static_cast<fs::perms>(0666));
    fs::permissions(world->data, static_cast<fs::perms>(0777));
    auto svc = start_service();
    ASSERT_TRUE(svc);
    const std::string data = windows_path(world->data);
    EXPECT_NE(world->log().find(" WARNING Папки, которые мог менять не только администратор, убраны в сторону и "
                                "сделаны заново: " +
                                data + " → " + data + ".чужая-"),
              std::string::npos)
        << world->log();
    EXPECT_EQ(world->log().find("jobs.jsonl"), std::string::npos) << "not carried over" << world->log();
    EXPECT_EQ(world->journal().find("planted"), std::string::npos);
    // Wine keeps no access list: it turns the one set into the Unix mode (the Administrators'
    // entry into the group's bits, Users' reading into none), which is what it shows again.
    const auto perms = fs::status(world->data).permissions();
    EXPECT_EQ(perms & fs::perms::others_write, fs::perms::none) << "mode " << std::oct << static_cast<int>(perms);
    std::cout << "[  INFO    ] Wine set the taken-over data folder's mode to " << std::oct << static_cast<int>(perms)
              << std::dec << "\n";
    // An answer comes from the panel's loop, which runs once the service takes interrupts.
    EXPECT_NE(http_get(world->panel, "/api/status").find(" 200 "), std::string::npos);
    interrupt(*svc);
    // What was set right holds: the next start finds the folder in order.
    svc = start_service();
    ASSERT_TRUE(svc);
    EXPECT_EQ(count_of(world->log(), " WARNING Папки, которые"), 1u) << world->log();
    EXPECT_NE(http_get(world->panel, "/api/status").find(" 200 "), std::string::npos);
    svc->signal(SIGINT);
    EXPECT_EQ(svc->wait(30s), std::optional<int>(0)) << svc->err();
}

// The data folder the service secured at its start keeps its name while the service runs:
// another program can neither rename it nor remove it, an administrator's `rd /s` included (which
// takes the files in it, not the folder), and the service goes on writing into the folder it
// holds. Once the service has ended, the same commands move the folder.
TEST_F(WineService, TheDataFolderCannotBeRenamedOrRemovedWhileTheServiceRuns) {
    auto svc = start_service();
    ASSERT_TRUE(svc);
    const auto setup = test::wine_setup();
    const fs::path aside = world->root / "aside";
    const std::string data = windows_path(world->data);
    const auto cmd = [&](const std::vector<std::string>& words) {
        std::vector<std::string> args = {"cmd", "/c"};
        args.insert(args.end(), words.begin(), words.end());
        return test::run_kestrelink(setup->wine64.string(), args, {}, 60s);
    };
    const std::vector<std::string> tries[] = {
        {"move", data, windows_path(aside)},
        {"ren", data, "aside"},
        {"rd", "/s", "/q", data},
    };
    for (const auto& words : tries) {
        SCOPED_TRACE(words[0] + " " + words[1]);
        const auto outcome = cmd(words);
        EXPECT_TRUE(fs::is_directory(world->data)) << outcome.out << outcome.err;
        EXPECT_FALSE(fs::exists(aside));
    }
    // The service still writes into the folder it holds: the journal made anew there.
    test::send_lpd_job(world->lpd, "ofis", "Держит папку", {"held"});
    EXPECT_TRUE(journaled(1)) << world->log();
    // Wine keeps the log `rd /s` removed at its name, open to the service, until the service's
    // last handle goes: its later records go with that file and are not looked for here.
    svc->signal(SIGINT);
    EXPECT_EQ(svc->wait(30s), std::optional<int>(0)) << svc->err();
    cmd({"move", data, windows_path(aside)});
    EXPECT_FALSE(fs::exists(world->data));
    EXPECT_TRUE(fs::is_directory(aside));
}

// Another program that opened kestrelink.log to read and locked its whole range (as any user may)
// holds no record of the service back: a settings change is answered, a job printed and
// journaled, and the records are in the log, in order, once the range is free; held again, the
// service still stops on Ctrl+C.
TEST_F(WineService, AProgramHoldingTheWholeLogLockedHoldsNoRecordBack) {
    auto svc = start_service();
    ASSERT_TRUE(svc);
    const fs::path log_file = world->data / "kestrelink.log";
    Holder held = hold(log_file, "locked", "holder");
    const std::string before = world->log();
    const test::HttpReply save = test::parse_reply(test::post_settings(world->panel, R"({"auto_update": false})", 30s));
    EXPECT_EQ(save.status, 200) << save.body;
    test::send_lpd_job(world->lpd, "ofis", "За замком", {"locked"});
    EXPECT_TRUE(journaled(1)) << world->log();
    // Wine lets a write into a range another process locked through, where Windows refuses it:
    // the records kept out there are shown on refused writes (tests/platform/log_file_win32_test.cpp).
    let_go(held);
    const auto kept_in_order = [&] {
        const std::string log = world->log();
        const size_t settings = log.find("INFO Настройки изменены: ", before.size());
        const size_t job = log.find("INFO LPD OK от ", before.size());
        return settings != std::string::npos && job != std::string::npos && settings < job;
    };
    EXPECT_TRUE(test::eventually(kept_in_order, 30s)) << world->log();

    Holder again = hold(log_file, "locked", "holder-again");
    svc->signal(SIGINT);
    EXPECT_EQ(svc->wait(30s), std::optional<int>(0)) << svc->err();
    EXPECT_NE(svc->out().find(" INFO Остановлен\r\n"), std::string::npos) << svc->out();
    let_go(again);
}

// Another program that opened config.json, jobs.jsonl.1 (the journal past its limit) and
// kestrelink.log.1 (the log past its limit) to read without sharing deletion, as any user may open
// what all may read, makes no save fail, holds no record back and costs none:
// - config.json is the program's roles' alone from the start on: its DACL, read back, lets in
//   SYSTEM, Administrators and its owner alone. (Wine keeps that DACL but lets every process in, so
//   the holder still opens it here, and the saves it then refuses are not what this shows.)
// - every job is recorded, in jobs.jsonl past its limit, and its refused rotation said once;
// - the settings changes are answered at the pace they have with nothing held;
// - both rotations are done once the files are free and the pause after a refusal has passed.
TEST_F(WineService, ReadersOfTheServicesFilesFailNoSaveAndHoldBackOrCostNoRecord) {
    const std::string old_record = R"({"t": "01.01.2026 00:00:00", "printer": "Офис", "proto": "RAW", )"
                                   R"("peer": "127.0.0.1", "size": 1, "ok": true, "info": "прежнее"})"
                                   "\r\n";
    std::string journal;
    while (journal.size() <= JOURNAL_LIMIT)
        journal += old_record;
    write_file(world->data / "jobs.jsonl", journal);
    write_file(world->data / "jobs.jsonl.1", old_record);
    const std::string filler = std::string(platform::LOG_FILE_LIMIT, 'f') + "\r\n";
    write_file(world->data / "kestrelink.log", filler);
    write_file(world->data / "kestrelink.log.1", "прежний журнал\r\n");
    // A password, so that a wrong one from another host's page is refused and logged.
    world->config["admin_password"] = "пароль";
    world->write_config();
    Holder journal_reader = hold(world->data / "jobs.jsonl.1", "reading", "journal-reader");
    Holder log_reader = hold(world->data / "kestrelink.log.1", "reading", "log-reader");
    auto svc = start_service();
    ASSERT_TRUE(svc);

    // The entries of a DACL that let in anyone but SYSTEM, Administrators and the owner.
    const auto others_let_in = [&](const std::string& name) {
        Holder reader = hold(world->data / name, "reading", name + "-reader");
        const std::string said = reader.process->out();
        const size_t at = said.find("rights ");
        const std::string sddl = at == std::string::npos ? "" : said.substr(at + 7, said.find('\n', at) - at - 7);
        std::cout << "[  INFO    ] " << name << ": " << sddl << "\n";
        const size_t dacl = sddl.find("D:");
        const std::string owner = sddl.starts_with("O:") && dacl != std::string::npos ? sddl.substr(2, dacl - 2) : "";
        const std::set<std::string> allowed = {"SY", "BA", "S-1-5-18", "S-1-5-32-544", owner};
        std::vector<std::string> others;
        for (size_t open = sddl.find('('); open != std::string::npos; open = sddl.find('(', open + 1)) {
            const std::string entry = sddl.substr(open + 1, sddl.find(')', open) - open - 1);
            if (entry.rfind("A;", 0) == 0 && !allowed.contains(entry.substr(entry.rfind(';') + 1)))
                others.push_back(entry);
        }
        if (sddl.find("(A;") == std::string::npos) others.push_back("no entry could be read");
        return std::make_pair(std::move(reader), others);
    };
    // Wine reads the rights back from the file's Unix mode: who is let in shows, that nothing is
    // handed down does not. The panel's port, which all may read, shows what that looks like.
    auto [published_reader, published_others] = others_let_in("panel_port.json");
    EXPECT_FALSE(published_others.empty()) << "all may read the published port";
    let_go(published_reader);
    EXPECT_TRUE(test::file_holds(world->data / "panel_port.json",
                                 "{\"panel_port\": " + std::to_string(world->panel) + "}\r\n"));
    auto [config_reader, config_others] = others_let_in("config.json");
    EXPECT_EQ(config_others, std::vector<std::string>{});
    const test::HttpReply held_save =
        test::parse_reply(test::post_settings(world->panel, R"({"auto_update": false})", 30s));
    std::cout << "[  INFO    ] a save while Wine let another program hold config.json: " << held_save.status << " "
              << held_save.body << "\n";
    let_go(config_reader);

    // Settings changes, each answered and kept.
    int change = 0;
    const auto changes_kept = [&] {
        for (int i = 0; i < 3; ++i) {
            const bool value = ++change % 2 == 0;
            const test::HttpReply r = test::parse_reply(test::post_settings(
                world->panel, std::string(R"({"auto_update": )") + (value ? "true}" : "false}"), 30s));
            EXPECT_EQ(r.status, 200) << r.body;
            EXPECT_EQ(json_parse(test::read_file(world->data / "config.json"))["auto_update"], value);
        }
    };
    // What a log record costs a request: the quickest of a run of requests that each write one
    // record and nothing else (a wrong password, sent as from a page that names another host),
    // less the quickest of the same requests refused one step earlier, without a record (a
    // foreign page's origin), taken in turns. A record that waited for the holder of
    // kestrelink.log.1 would slow every one of the first, while a loaded machine slows some of
    // either kind.
    struct RecordCost {
        std::chrono::steady_clock::duration with, without;
    };
    constexpr int PAIRS = 12;
    const auto a_record_costs = [&] {
        const std::string form = "act=lpd&enabled=1&pw=wrong";
        const auto post = [&](const std::string& origin, int expected) {
            const auto started = std::chrono::steady_clock::now();
            const test::HttpReply r = test::parse_reply(
                test::exchange_raw("127.0.0.1", static_cast<uint16_t>(world->panel),
                                   "POST / HTTP/1.0\r\nHost: printers.example\r\n" + origin +
                                       "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form,
                                   30s));
            EXPECT_EQ(r.status, expected) << r.body;
            return std::chrono::steady_clock::now() - started;
        };
        RecordCost cost{std::chrono::hours(1), std::chrono::hours(1)};
        for (int i = 0; i < PAIRS; ++i) {
            cost.with = std::min(cost.with, post("", 303));
            cost.without = std::min(cost.without, post("Origin: http://elsewhere.example\r\n", 403));
        }
        return cost;
    };
    const size_t refusals_before = count_of(world->log(), " WARNING Панель: ");
    changes_kept();
    const RecordCost held = a_record_costs();
    EXPECT_EQ(count_of(world->log(), " WARNING Панель: "), refusals_before + PAIRS);

    const auto recorded = [&] {
        std::string both = world->journal();
        std::error_code ec;
        if (fs::is_regular_file(world->data / "jobs.jsonl.1", ec))
            both += test::read_file(world->data / "jobs.jsonl.1");
        return count_of(both, "\"info\": \"задание №");
    };
    for (int i = 0; i < 3; ++i)
        platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(world->raw), 5s)
            .send_all("задание " + std::to_string(i));
    EXPECT_TRUE(test::eventually([&] { return recorded() == 3; }, 60s)) << world->log();
    EXPECT_EQ(count_of(world->journal(), "\"info\": \"задание №"), 3u) << "into jobs.jsonl, past its limit";
    EXPECT_EQ(count_of(world->log(), " WARNING Журнал заданий не сменён: "), 1u)
        << world->log().substr(std::min(filler.size(), world->log().size()));
    EXPECT_GT(fs::file_size(world->data / "kestrelink.log"), platform::LOG_FILE_LIMIT) << "the log grew past it";

    let_go(journal_reader);
    let_go(log_reader);
    std::this_thread::sleep_for(ROTATION_RETRY + 1s);
    changes_kept();
    const RecordCost free = a_record_costs();
    platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(world->raw), 5s).send_all("задание 3");
    EXPECT_TRUE(test::eventually([&] { return recorded() == 4; }, 60s)) << world->log();
    EXPECT_EQ(count_of(world->journal(), "\"info\": \"задание №"), 1u) << "the journal rotated";
    EXPECT_EQ(count_of(test::read_file(world->data / "jobs.jsonl.1"), "\"info\": \"задание №"), 3u);
    EXPECT_EQ(test::read_file(world->data / "kestrelink.log.1").rfind(filler, 0), 0u) << "the log rotated";
    EXPECT_LT(fs::file_size(world->data / "kestrelink.log"), 100'000u);

    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    std::cout << "[  INFO    ] a request took " << ms(held.with) << " ms with a record and " << ms(held.without)
              << " ms without, with the files held; " << ms(free.with) << " and " << ms(free.without)
              << " ms with them free\n";
    // A log record waited some 60 ms for the reader of kestrelink.log.1 before.
    EXPECT_LT(held.with, held.without + 40ms);
    interrupt(*svc);
}

// Jobs the spooler does not print are journaled and logged as failed with the spooler's own
// error, and nothing comes out: a printer deleted from Wine after the service listed it fails to
// open; a port whose command does not exist takes the document, and Wine refuses to end it.
TEST_F(WineService, JobsThePrinterCannotTakeAreJournaledWithTheSpoolersWord) {
    struct Case {
        std::string printer;
        std::string port;
        bool removed_while_sending;
        std::string error_head;  // the spooler's error: this, the system's text, then the code
        std::string code;
        int listener = test::free_port();
    };
    std::vector<Case> cases = {
        // ERROR_INVALID_PRINTER_NAME
        {"Склад", test::port_with_a_file_per_job(world->root / "склад"), true, "OpenPrinter «Склад»: ", "1801"},
        // ERROR_INVALID_HANDLE: Wine's number for a document no port took
        {"Без команды", "|/nonexistent/kestrelink-port-command", false, "EndDocPrinter: ", "6"},
    };
    for (const Case& c : cases) {
        world->config["printers"][c.printer] = {{"enabled", true}, {"port", c.listener}, {"queue", "q"}};
        world->add_printer(c.printer, c.port);
    }
    world->write_config();
    auto svc = start_service();
    ASSERT_TRUE(svc);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printer);
        ASSERT_TRUE(test::eventually([&] { return port_accepts(c.listener); }, 30s)) << world->log();
        // The connection is open before the printer goes, so the job reaches the spooler
        // whatever the printer watch does meanwhile.
        auto conn = platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(c.listener), 5s);
        conn.send_all(c.printer + "\f");
        if (c.removed_while_sending) ASSERT_TRUE(world->remove_printer(c.printer));
    }
    ASSERT_TRUE(journaled(cases.size())) << world->log();

    std::map<std::string, Json> by_printer;
    for (const Json& r : world->journal_records())
        by_printer[r["printer"]] = r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printer);
        const Json& r = by_printer[c.printer];
        EXPECT_EQ(r["ok"], false);
        EXPECT_EQ(r["size"], c.printer.size() + 1);
        const std::string info = r["info"];
        EXPECT_EQ(info.rfind(c.error_head, 0), 0u) << info;
        EXPECT_GT(info.size(), c.error_head.size() + c.code.size() + 8) << "the system's text is missing: " << info;
        EXPECT_TRUE(info.ends_with(" (код " + c.code + ")")) << info;
        EXPECT_EQ(count_of(world->log(), " ERROR RAW ОШИБКА от 127.0.0.1 → «" + c.printer +
                                             "»: " + std::to_string(c.printer.size() + 1) + " байт, " + info + "\r\n"),
                  1u)
            << world->log();
    }
    EXPECT_FALSE(fs::exists(world->root / "склад"));

    interrupt(*svc);
}

// A request whose handler fails (a line count that is no number) ends without a reply, and its
// line reaches standard error while the service runs on, as on Linux.
TEST_F(WineService, AFailedRequestWritesItsLineToStandardErrorAtOnce) {
    auto svc = start_service();
    ASSERT_TRUE(svc);
    EXPECT_EQ(http_get(world->panel, "/api/log?lines=abc"), "");
    const std::string line = "Ошибка при обработке запроса от ::ffff:127.0.0.1: ";
    EXPECT_TRUE(test::eventually([&] { return svc->err().find(line) != std::string::npos; }, 30s)) << svc->err();
    EXPECT_TRUE(svc->err().ends_with("\r\n")) << svc->err();
    EXPECT_EQ(parse_reply(http_get(world->panel, "/api/status")).status, 200);
    EXPECT_EQ(world->log().find("Ошибка при обработке"), std::string::npos) << world->log();
    interrupt(*svc);
}

// "--list": the Wine printers in the list's own format, with the title and port of config.json.
TEST_F(WineService, ListShowsTheWinePrinters) {
    world->config["printers"][OFFICE]["title"] = "Бухгалтерия";
    world->write_config();
    const auto r = world->run({"--list"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::set<std::string> lines;
    for (size_t at = 0, end; (end = r.out.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.insert(r.out.substr(at, end - at));
    EXPECT_TRUE(crlf_lines(r.out)) << r.out;
    EXPECT_EQ(lines, (std::set<std::string>{
                         "+ Бухгалтерия (в Windows: Офис)  порт " + std::to_string(world->raw) + "  [готов] ",
                         "- Microsoft Print to PDF  новый  [готов] виртуальный",
                     }))
        << r.out;
}

// "--install-service" from a folder whose name has a quote and Cyrillic letters, with the System
// folder's PowerShell and schtasks replaced by the stand-in: the script the tests of the service
// control expect for that path (their golden file), then the task's start.
TEST_F(WineService, InstallServiceRunsTheGoldenScriptThenStartsTheTask) {
    world->run_from_drive_c("Печать O'Neil");
    test::SystemToolStandIns tools(*test::wine_setup());

    const auto r = world->run({"--install-service"}, tools.env());
    EXPECT_EQ(r.code, 0) << r.err;

    std::string golden = test::read_file(fs::path(KL_SOURCE_DIR) / "tests/commands/data/install_script.txt");
    std::string quoted = "C:\\Печать O'Neil";
    for (size_t at = quoted.find('\''); at != std::string::npos; at = quoted.find('\'', at + 2))
        quoted.insert(at, 1, '\'');
    const std::string theirs = "C:\\Program Files\\Печать O''Neil";
    for (size_t at = golden.find(theirs); at != std::string::npos; at = golden.find(theirs, at + quoted.size()))
        golden.replace(at, theirs.size(), quoted);

    const auto ps = tools.calls("powershell");
    ASSERT_EQ(ps.size(), 1u);
    ASSERT_EQ(ps[0].args.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(ps[0].args.begin(), ps[0].args.begin() + 5),
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-OutputFormat", "Text", "-EncodedCommand"}));
    EXPECT_EQ(ps[0].script, golden);
    const auto schtasks = tools.calls("schtasks");
    ASSERT_EQ(schtasks.size(), 1u);
    EXPECT_EQ(schtasks[0].args, (std::vector<std::string>{"/Run", "/TN", "Kestrelink"}));
    EXPECT_EQ(world->log().find(" ERROR "), std::string::npos) << world->log();
    fs::remove_all(world->exe.parent_path());
}

// "--install-service" of a program whose folder everyone may write to (Wine reads the folder's
// mode 0777 as an entry that allows Everyone to change it): nothing is registered or started, the
// exit code is 1 and the log names the folder.
TEST_F(WineService, InstallServiceRefusesAFolderEveryoneMayChange) {
    const fs::path folder = world->root / "Загрузки";
    fs::create_directories(folder);
    fs::copy_file(world->exe, folder / "kestrelink.exe");
    fs::permissions(folder, fs::perms::all);
    world->exe = folder / "kestrelink.exe";
    const auto setup = test::wine_setup();
    test::SystemToolStandIns tools(*setup);

    const auto r = world->run({"--install-service"}, tools.env());
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(tools.calls("powershell").empty());
    EXPECT_TRUE(tools.calls("schtasks").empty());
    EXPECT_NE(world->log().find(" ERROR Служба не установлена: «" + test::windows_path(folder) +
                                "» может изменить пользователь без прав администратора."),
              std::string::npos)
        << world->log();
}

}  // namespace
}  // namespace kestrelink
