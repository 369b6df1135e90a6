// The Windows program under Wine meets files it cannot replace or copy and folders it cannot
// make, and says so in Windows' words: Windows' number and its Russian text ("[WinError 32] …"),
// never "[Errno N]" and the C library's English. config.json held without sharing by another
// program (a backup or anti-virus tool does this), or shared for deletion alone, ends
// --apply-setup and the service's start with code 3 and --purge-folders with 1 (its reason on the
// console as in the log), and is neither copied aside nor replaced;
// held after the start it makes POST /api/settings answer with the error; a data folder held so,
// or named below a file, ends the run. On a full drive the save of config.json fails with
// Windows' "[WinError 112]" and the file keeps its bytes, the change it was for takes no effect,
// and one that is no JSON stays whole there, with no copy cut short. A driver package whose
// driver file is held cannot be built: GET /api/driver names that file the same way. (A copy
// whose own name is held:
// tests/util/file_failures_test.cpp, under Wine too; every file call on a full drive:
// tests/service/full_disk_test.cpp.)
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/service_world.h"
#include "support/full_disk.h"
#include "support/http_raw_client.h"
#include "support/http_reply.h"
#include "util/random.h"
#include "util/text.h"
#include "util/url.h"
#include "wine/wine_world.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::windows_path;

// Windows' numbers as the program names them.
constexpr int SHARING_VIOLATION = 32;  // ERROR_SHARING_VIOLATION
constexpr int ALREADY_EXISTS = 183;    // ERROR_ALREADY_EXISTS: a file where a folder is to be made
constexpr int DISK_FULL = 112;         // ERROR_DISK_FULL

// "[WinError N] <Windows' Russian text>: 'subject'" (or without the subject) stands in `text`.
::testing::AssertionResult in_windows_words(const std::string& text, int number, const std::string& subject) {
    const std::string head = "[WinError " + std::to_string(number) + "] ";
    const size_t at = text.find(head);
    if (at == std::string::npos) return ::testing::AssertionFailure() << "no " << head << "in: " << text;
    const size_t end = subject.empty() ? text.find_first_of("\r\n", at) : text.find(": '" + subject + "'", at);
    if (end == std::string::npos) return ::testing::AssertionFailure() << "not about " << subject << ": " << text;
    const std::string said = text.substr(at + head.size(), end - at - head.size());
    // Cyrillic letters begin with the byte 0xD0 or 0xD1 in UTF-8.
    if (said.find_first_of("\xD0\xD1") == std::string::npos)
        return ::testing::AssertionFailure() << "no Russian text: " << said;
    if (text.find("[Errno") != std::string::npos || text.find("denied") != std::string::npos ||
        text.find("No space") != std::string::npos)
        return ::testing::AssertionFailure() << "the C library's words: " << text;
    return ::testing::AssertionSuccess();
}

class WineFileFailures : public ::testing::Test {
protected:
    void SetUp() override {
        setup = test::wine_setup();
        if (!setup) GTEST_SKIP() << test::NO_WINE;
        world.emplace(*setup);
        // Before anything is held: the runs would otherwise write it anew from the Linux side,
        // and a new file is not the one held.
        test::give_loopback_feed(world->data);
        test::write_file(world->root / "choices.txt", "auto_update=0\r\n");
    }

    // Another Windows program holding `file` open without any sharing (made when missing) until
    // the object goes; `deletable`: sharing it for deletion alone, which a rename over it is.
    class Holder {
    public:
        Holder(const test::WineSetup& setup, const fs::path& file, const fs::path& out, bool deletable = false)
            : stop_(out / "stop"), process_(setup.wine64.string(), holder_args(setup, file, deletable), {}, out) {
            held = test::eventually([&] { return process_.out().find("held") != std::string::npos; }, 60s);
        }
        ~Holder() {
            test::write_file(stop_, "");
            process_.wait(30s);
        }
        bool held = false;

    private:
        std::vector<std::string> holder_args(const test::WineSetup& setup, const fs::path& file, bool deletable) const {
            std::vector<std::string> args = {(setup.build / "hold_file.exe").string(), windows_path(file),
                                             windows_path(stop_)};
            if (deletable) args.push_back("deletable");
            return args;
        }

        fs::path stop_;
        test::KestrelinkProcess process_;
    };

    // `name` in the data folder, or the data folder itself for "".
    std::unique_ptr<Holder> hold(const std::string& name, bool deletable = false) {
        const fs::path what = name.empty() ? world->data : world->data / name;
        auto h = std::make_unique<Holder>(*setup, what, world->root / ("holder-" + name), deletable);
        EXPECT_TRUE(h->held) << what;
        return h;
    }

    // The run to its end, in a console of its own (the error line goes there): its code and
    // what it wrote to standard error.
    test::RunOutcome run(const std::vector<std::string>& args) {
        auto p = world->start(args, "out-" + std::to_string(++runs));
        const std::optional<int> code = p->wait(120s);
        return {code.value_or(-1), p->out(), p->err()};
    }

    std::string config() const { return windows_path(world->data / "config.json"); }

    // The runs that end by saving config.json.
    struct SavingRun {
        const char* what;
        std::vector<std::string> args;
    };
    std::vector<SavingRun> saving_runs() const {
        return {{"the installer's choices", {"--apply-setup", windows_path(world->root / "choices.txt")}},
                {"the service's start", {"--service"}}};
    }

    // A change the running service saves to config.json before it answers.
    test::HttpReply change_settings() const {
        return test::parse_reply(test::post_settings(world->panel, R"({"auto_update": false})", 30s));
    }

    // The data folder named in a folder of the test's own on the small drive of the stage, not
    // made yet; false when there is no such drive.
    bool data_folder_on_small_drive() {
        const std::optional<fs::path> drive = test::small_drive();
        if (!drive) return false;
        disk = *drive / ("wine-" + hex_encode(random_bytes(6)));
        world->data = *disk / "data";
        return true;
    }
    // The data folder moved to the small drive (false when there is none), with config.json made
    // about a mebibyte long by notes the program keeps as they are: a new config.json then cannot
    // fit beside the old one once the drive is filled up to a little room, while the few lines of
    // crash.log and the log still do. Answers config.json's bytes.
    std::optional<std::string> data_on_small_drive() {
        if (!data_folder_on_small_drive()) return std::nullopt;
        for (int i = 0; i < 1000; ++i)
            world->config["заметка " + std::to_string(i)] = std::string(1000, 'n');
        world->write_config();
        test::give_loopback_feed(world->data);
        return test::read_file(world->data / "config.json");
    }
    // The small drive filled up to `room` bytes left; answers the filler, whose removal frees it.
    fs::path fill_drive(uint64_t room = 64 << 10) const { return test::fill_up(*disk, room); }

    // Each of saving_runs() ends with code 3 and the error `number` about config.json in Windows'
    // words, and leaves config.json with its `bytes` and no copy or temporary beside it.
    void each_saving_run_fails_in_windows_words(int number, const std::string& bytes) {
        for (const SavingRun& c : saving_runs()) {
            SCOPED_TRACE(c.what);
            const test::RunOutcome r = run(c.args);
            EXPECT_EQ(r.code, 3) << r.err;
            EXPECT_NE(r.err.find("Ошибка: OsError: [WinError "), std::string::npos) << r.err;
            EXPECT_TRUE(in_windows_words(r.err, number, config()));
            EXPECT_TRUE(test::read_file(world->data / "config.json") == bytes) << "config.json is changed";
            EXPECT_EQ(test::config_companions(world->data), std::vector<std::string>{}) << "a copy or a temporary";
        }
    }

    // config.json held by another program, `deletable` or not: each saving run ends with the
    // refused read in Windows' words. A read the system refused is no bad content: the log says
    // so in Windows' words, and nothing copies the file aside or goes over it.
    void held_config_is_reported_and_never_replaced(bool deletable) {
        const std::string bytes = test::read_file(world->data / "config.json");
        const auto held = hold("config.json", deletable);
        each_saving_run_fails_in_windows_words(SHARING_VIOLATION, bytes);
        const std::string crash = test::read_file(world->data / "crash.log");
        EXPECT_TRUE(in_windows_words(crash, SHARING_VIOLATION, config()));
        const std::string log = world->log();
        const std::string error = " ERROR Не прочитал " + config() + ": ";
        const size_t at = log.find(error);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_TRUE(in_windows_words(log.substr(at, log.find("\r\n", at) - at), SHARING_VIOLATION, config()));
        EXPECT_EQ(log.find("Копия"), std::string::npos) << log;
    }
    void TearDown() override {
        if (disk) fs::remove_all(*disk);
    }

    std::optional<test::WineSetup> setup;
    std::optional<test::WineWorld> world;
    std::optional<fs::path> disk;  // the test's folder on the small drive
    int runs = 0;
};

TEST_F(WineFileFailures, AConfigHeldWithoutSharingIsReportedInWindowsWords) {
    held_config_is_reported_and_never_replaced(false);
}

// Shared for deletion alone, no read of it is allowed, while a rename could replace it: a file
// that could not be read is never replaced.
TEST_F(WineFileFailures, AConfigHeldButDeletableIsNeverReplaced) {
    held_config_is_reported_and_never_replaced(true);
}

// The folder purge on a held config.json cannot know whose accounts to take away: it ends with 1,
// and says why at the console as well as in the log, in the same words.
TEST_F(WineFileFailures, APurgeWithTheConfigHeldSaysWhyOnTheConsole) {
    const auto held = hold("config.json");
    const test::RunOutcome r = run({"--purge-folders"});
    EXPECT_EQ(r.code, 1) << r.err;
    const std::string said = "Не прочитал " + config() + ": ";
    const size_t at = r.err.find(said);
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string line = r.err.substr(at, r.err.find_first_of("\r\n", at) - at);
    EXPECT_TRUE(in_windows_words(line, SHARING_VIOLATION, config()));
    EXPECT_NE(world->log().find(" ERROR " + line + "\r\n"), std::string::npos) << line << "\n" << world->log();
}

TEST_F(WineFileFailures, ASettingsRequestWhileTheConfigIsHeldAnswersInWindowsWords) {
    auto svc = world->start({"--service"}, "out");
    ASSERT_TRUE(test::eventually([&] { return test::port_accepts(world->panel); }, 90s)) << world->log();
    const auto held = hold("config.json");
    const test::HttpReply reply = change_settings();
    ASSERT_TRUE(reply.answered) << world->log();
    EXPECT_EQ(reply.error().rfind("OSError: [WinError ", 0), 0u) << reply.body;
    EXPECT_TRUE(in_windows_words(reply.error(), SHARING_VIOLATION, config()));
    svc->signal(SIGINT);
    EXPECT_EQ(svc->wait(30s), std::optional<int>(0)) << svc->err();
}

// The data folder itself held without sharing: each start that makes sure the folder is the
// program's own cannot even open it to judge it, and ends saying so in Windows' words, without
// claiming anything about who may change it.
TEST_F(WineFileFailures, ADataFolderHeldWithoutSharingEndsTheStartUnjudgedInWindowsWords) {
    const std::string data = windows_path(world->data);
    const auto held = hold("");
    for (const SavingRun& c : saving_runs()) {
        SCOPED_TRACE(c.what);
        const test::RunOutcome r = run(c.args);
        EXPECT_EQ(r.code, 3) << r.err;
        EXPECT_NE(r.err.find("папка «" + data + "» не проверена: открыть её не удалось ([WinError 32] "),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(in_windows_words(r.err, SHARING_VIOLATION, data));
        EXPECT_NE(r.err.find("'): в ней ничего не используется"), std::string::npos) << r.err;
        for (const char* claim : {"не защищена", "не только администратор"})
            EXPECT_EQ(r.err.find(claim), std::string::npos) << r.err;
    }
}

// A driver file held open without sharing by another program while a peer asks for the driver's
// package: the refusal (404, the packager's text) names that file in Windows' words, and no
// package is left half-made. Let go, the same request is served.
TEST_F(WineFileFailures, ADriverFileHeldWhileItsPackageIsBuiltIsNamedInWindowsWords) {
    const fs::path store = world->root / "store" / "kltest.inf_amd64_5f2e";
    const fs::path inf = store / "kltest.inf", dll = store / "amd64" / "драйвер.dll";
    test::write_file(inf, "[Version]\r\n");
    test::write_file(dll, std::string(20000, 'd'));
    world->config["share_drivers"] = true;
    world->write_config();
    test::give_loopback_feed(world->data);
    // Get-PrinterDriver of the driver store names the .inf.
    test::SystemToolStandIns tools(*setup);
    tools.answer_when("powershell", "Get-PrinterDriver -Name", {.out = windows_path(inf) + "\r\n"});

    auto svc = world->start({"--service"}, "out", tools.env());
    ASSERT_TRUE(test::eventually([&] { return test::port_accepts(world->panel); }, 90s)) << world->log();
    const auto get = [&](const std::string& target) {
        return test::parse_reply(test::exchange_raw("127.0.0.1", static_cast<uint16_t>(world->panel),
                                                    "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", 60s));
    };
    // The driver's name as a peer learns it: from the printers offered, once «Офис» listens.
    std::string driver;
    ASSERT_TRUE(test::eventually(
        [&] {
            const test::HttpReply r = get("/api/printers");
            if (r.status != 200) return false;
            const Json offered = r.json();
            for (const Json& p : offered.at("printers"))
                if (p["system_name"] == test::OFFICE) driver = p["driver"].get<std::string>();
            return !driver.empty();
        },
        60s))
        << world->log();
    const std::string target = "/api/driver?name=" + percent_encode(driver);
    test::HttpReply reply;
    {
        const auto held = std::make_unique<Holder>(*setup, dll, world->root / "holder-dll");
        ASSERT_TRUE(held->held);
        reply = get(target);
        EXPECT_EQ(reply.status, 404) << reply.body;
        EXPECT_TRUE(in_windows_words(reply.error(), SHARING_VIOLATION, windows_path(dll)));
        EXPECT_EQ(reply.error().find("Unknown error"), std::string::npos) << reply.body;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(world->data / "драйверы"))
            left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{}) << "nothing half-made is left";
    }
    reply = get(target);
    EXPECT_EQ(reply.status, 200) << reply.body << world->log();
    EXPECT_EQ(reply.header("Content-Type"), std::optional<std::string>("application/zip"));
    EXPECT_EQ(reply.body.rfind("PK", 0), 0u);
}

// The drive full: the save that ends each of these cannot write config.json anew.
TEST_F(WineFileFailures, AFullDriveEndsTheRunInWindowsWordsAndKeepsTheConfig) {
    const std::optional<std::string> kept = data_on_small_drive();
    if (!kept) GTEST_SKIP() << test::NO_SMALL_DISK;
    fill_drive();
    each_saving_run_fails_in_windows_words(DISK_FULL, *kept);
    EXPECT_TRUE(in_windows_words(test::read_file(world->data / "crash.log"), DISK_FULL, config()));
}

TEST_F(WineFileFailures, ASettingsRequestOnAFullDriveAnswersInWindowsWordsAndKeepsTheConfig) {
    if (!data_on_small_drive()) GTEST_SKIP() << test::NO_SMALL_DISK;
    auto svc = world->start({"--service"}, "out");
    ASSERT_TRUE(test::eventually([&] { return test::port_accepts(world->panel); }, 90s)) << world->log();
    const std::string saved = test::read_file(world->data / "config.json");
    fill_drive();
    const test::HttpReply reply = change_settings();
    ASSERT_TRUE(reply.answered) << world->log();
    EXPECT_EQ(reply.error().rfind("OSError: [WinError ", 0), 0u) << reply.body;
    EXPECT_TRUE(in_windows_words(reply.error(), DISK_FULL, config()));
    EXPECT_TRUE(test::read_file(world->data / "config.json") == saved) << "config.json is changed";
    EXPECT_FALSE(fs::exists(world->data / "config.json.tmp"));
    svc->signal(SIGINT);
    EXPECT_EQ(svc->wait(30s), std::optional<int>(0)) << svc->err();
}

// config.json cut short, 250 KB that are no JSON, on a drive with 100 KB left, where the defaults
// would fit and its copy would not: the installer's choices keep it whole where it is, leave no
// copy cut short and end saying why, in Windows' words. With room again the copy is kept whole,
// and the defaults take the file's place at the first save.
TEST_F(WineFileFailures, AConfigThatIsNoJsonStaysWholeOnAFullDrive) {
    if (!data_folder_on_small_drive()) GTEST_SKIP() << test::NO_SMALL_DISK;
    const std::string bytes = test::config_cut_short();
    test::write_file(world->data / "config.json", bytes);
    const fs::path filler = fill_drive(100 << 10);
    // The defaults name the built-in update feed, which the support refuses to start on
    // (give_loopback_feed); the installer's choices never reach a feed, so env(1) names the folder.
    const auto apply_setup = [&] {
        return test::run_kestrelink("/usr/bin/env",
                                    {"KESTRELINK_DIR=" + windows_path(world->data), setup->wine64.string(),
                                     world->exe.string(), "--apply-setup", windows_path(world->root / "choices.txt")},
                                    {}, 120s);
    };

    test::RunOutcome r = apply_setup();
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find("Ошибка: OsError: файл «" + config() + "» не заменён: он не прочитался, а копию «" + config() +
                         ".bad» сохранить не удалось ([WinError 112] "),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(in_windows_words(r.err, DISK_FULL, ""));
    EXPECT_TRUE(test::read_file(world->data / "config.json") == bytes) << "config.json is changed";
    EXPECT_EQ(test::config_companions(world->data), std::vector<std::string>{}) << "a copy or a temporary is left";

    fs::remove(filler);
    r = apply_setup();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(test::read_file(world->data / "config.json.bad") == bytes) << "the copy is not whole";
    const Json saved = json_parse(test::read_file(world->data / "config.json"));
    EXPECT_EQ(saved["panel_port"], 8100) << "the defaults";
    EXPECT_EQ(saved["auto_update"], false);
    EXPECT_EQ(test::config_companions(world->data), std::vector<std::string>{"config.json.bad"});
}

// How peers are offered «Офис» (GET /api/printers); null while it is not offered.
Json office_offered(int panel) {
    return test::printer_offered(panel, test::OFFICE, 60s);
}

// Changes of a printer and of the service on a full drive: each request fails in Windows' words,
// the service goes on as it was (what peers are offered, the ports it listens on), config.json
// keeps its bytes, no line claims the change, and a change saved once there is room again carries
// none of them.
TEST_F(WineFileFailures, ChangesThatCannotBeSavedOnAFullDriveTakeNoEffect) {
    if (!data_on_small_drive()) GTEST_SKIP() << test::NO_SMALL_DISK;
    const int other = test::free_port();
    auto svc = world->start({"--service"}, "out");
    ASSERT_TRUE(test::eventually([&] { return test::port_accepts(world->panel); }, 90s)) << world->log();
    ASSERT_TRUE(test::eventually([&] { return !office_offered(world->panel).is_null(); }, 60s)) << world->log();
    const Json before = office_offered(world->panel);
    EXPECT_EQ(before, (Json{{"name", test::OFFICE}, {"port", world->raw}, {"driver_shared", true}}));
    const std::string saved = test::read_file(world->data / "config.json");
    const fs::path filler = fill_drive();

    const std::pair<const char*, std::string> requests[] = {
        {"/api/printer", R"({"name": "Офис", "title": "Склад", "port": )" + std::to_string(other) + "}"},
        {"/api/printer", R"({"name": "Офис", "enabled": false})"},
        {"/api/settings", R"({"share_drivers": false})"},
    };
    for (const auto& [path, body] : requests) {
        SCOPED_TRACE(body);
        const test::HttpReply reply = test::parse_reply(test::post_api(world->panel, path, body, 30s));
        ASSERT_TRUE(reply.answered) << world->log();
        EXPECT_EQ(reply.status, 500) << reply.body;
        EXPECT_EQ(reply.error().rfind("OSError: [WinError ", 0), 0u) << reply.body;
        EXPECT_TRUE(in_windows_words(reply.error(), DISK_FULL, config()));
        EXPECT_EQ(office_offered(world->panel), before);
        EXPECT_TRUE(test::port_accepts(world->raw));
        EXPECT_FALSE(test::port_accepts(other));
        EXPECT_TRUE(test::read_file(world->data / "config.json") == saved) << "config.json is changed";
    }
    const std::string log = world->log();
    for (const char* claim : {"«Офис»: название", "«Офис»: убран из сети", "Настройки изменены"})
        EXPECT_EQ(log.find(claim), std::string::npos) << claim;

    fs::remove(filler);
    const test::HttpReply later = test::parse_reply(test::post_settings(world->panel, R"({"discovery": false})", 30s));
    EXPECT_EQ(later.status, 200) << later.body;
    const Json file = json_parse(test::read_file(world->data / "config.json"));
    const Json was = json_parse(saved);
    EXPECT_EQ(file["printers"], was["printers"]);
    EXPECT_EQ(file["share_drivers"], true);
    EXPECT_EQ(file["discovery"], false);
    EXPECT_EQ(office_offered(world->panel), before);
    svc->signal(SIGINT);
    EXPECT_EQ(svc->wait(30s), std::optional<int>(0)) << svc->err();
}

// A data folder named below a file: the folder in the way is named, by Windows' number for it.
TEST_F(WineFileFailures, ADataFolderBelowAFileEndsTheRunInWindowsWords) {
    test::write_file(world->root / "kl-file.txt", "x");
    world->data = world->root / "kl-file.txt" / "Kestrelink";
    for (const SavingRun& c : saving_runs()) {
        SCOPED_TRACE(c.what);
        const test::RunOutcome r = run(c.args);
        EXPECT_EQ(r.code, 3) << r.err;
        EXPECT_TRUE(in_windows_words(r.err, ALREADY_EXISTS, windows_path(world->root / "kl-file.txt")));
    }
}

}  // namespace
}  // namespace kestrelink
