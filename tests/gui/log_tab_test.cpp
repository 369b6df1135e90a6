// The log tab: the job table from the snapshot, the service log from the service or from the
// file on this computer, and the buttons that open the log folder and the window's own log.
#include "gui/log_tab.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "fakes/fake_shell.h"
#include "gui/app.h"
#include "gui/app_fixture.h"
#include "gui/fake_api.h"
#include "gui/look.h"
#include "support/scoped_env.h"
#include "util/errors.h"
#include "util/file_open.h"

namespace kestrelink::gui {
namespace {

using Shown = test::FakeDialogs::Shown;

Json job(const std::string& t, long long size = 100, bool ok = true) {
    return {{"t", t},
            {"printer", "Касса"},
            {"proto", "RAW"},
            {"peer", "10.0.0.7"},
            {"size", size},
            {"ok", ok},
            {"info", ok ? "задание №12" : "Принтер не найден"}};
}

TEST(JobCells, SizesAreGroupedByThreesWithABlank) {
    struct Case {
        Json size;
        std::string shown;
    };
    // A size that is no whole number from 0 reads as 0 (common/lenient_status.h).
    const Case cases[] = {
        {65536, "65 536"}, {999, "999"}, {0, "0"}, {1000, "1 000"}, {1234567, "1 234 567"}, {-4096, "0"}, {"512", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(json_dump(c.size));
        Json j = job("15.12.2024 10:00:00");
        j["size"] = c.size;
        EXPECT_EQ(job_cells(read_job_leniently(j)), (std::vector<std::string>{"15.12.2024 10:00:00", "Касса", "RAW",
                                                                              "10.0.0.7", c.shown, "задание №12"}));
    }
    EXPECT_EQ(group_digits(-4096), "-4 096");
    // A key the reply lacks is an empty cell.
    Json no_peer = job("15.12.2024 10:00:00");
    no_peer.erase("peer");
    EXPECT_EQ(job_cells(read_job_leniently(no_peer)).at(3), "");
}

class LogTabTest : public test::AppTest {
protected:
    LogTabTest() { api = fake; }

    std::vector<std::string> rows(const LogTab& tab) { return tk().call({tab.tree, "children", ""}).items(); }
    std::string log_text(const LogTab& tab) { return tk().call({tab.text, "get", "1.0", "end-1c"}).text(); }
    // The window open on the log tab, its first look at the service done.
    LogTab& open_on_log() {
        env.set("KESTRELINK_DIR", dir.str());
        open("log");
        tk().update();
        settle();
        return probe().log_tab();
    }
    // «Обновить» with the service answering `reply` (none: it does not answer) and kestrelink.log
    // on this computer holding `file` (none: there is no such file).
    void reload(LogTab& tab, const std::optional<std::string>& reply, const std::optional<std::string>& file) {
        fake->down = !reply;
        if (reply) fake->answer("/api/log?lines=400", *reply);
        std::filesystem::remove(dir / "kestrelink.log");
        if (file) test::write_file(dir / "kestrelink.log", *file);
        tk().call({tab.path() + ".top.reload", "invoke"});
        settle();
    }

    std::shared_ptr<test::FakeApi> fake = std::make_shared<test::FakeApi>();
    test::ScopedEnv env;
};

TEST_F(LogTabTest, JobsAreRowsNewestFirstWithFailedOnesInRed) {
    open();
    LogTab& tab = probe().log_tab();
    tab.update_from(test::read_status(
        Json{{"jobs", Json::array({job("15.12.2024 10:02:00", 65536), job("15.12.2024 10:01:00", 999, false),
                                   job("15.12.2024 10:00:00", 0)})}}));
    const std::vector<std::string> items = rows(tab);
    ASSERT_EQ(items.size(), 3u);
    std::vector<std::string> sizes, tags;
    for (const std::string& item : items) {
        sizes.push_back(tk().call({tab.tree, "set", item, "size"}).text());
        tags.push_back(tk().call({tab.tree, "item", item, "-tags"}).text());
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"65 536", "999", "0"}));
    EXPECT_EQ(tags, (std::vector<std::string>{"", "bad", ""}));
    EXPECT_EQ(tk().call({tab.tree, "set", items[1], "info"}).text(), "Принтер не найден");
    EXPECT_EQ(tk().call({tab.tree, "tag", "configure", "bad", "-foreground"}).text(), RED);
    EXPECT_EQ(tk().call({tab.tree, "column", "size", "-anchor"}).text(), "e");
    EXPECT_EQ(tk().call({tab.tree, "heading", "size", "-text"}).text(), "Байт");
}

// Printer, peer and result come from the service and from whoever sent the job: a control
// character in them would steer the table's drawing, so they show as the log shows them.
TEST_F(LogTabTest, ControlCharactersInTheCellsShowEscaped) {
    struct Case {
        const char* column;
        std::string sent;
        std::string shown;
    };
    const Case cases[] = {
        {"printer", "Касса\x1b[2J", "Касса\\x1b[2J"},
        {"printer", "Касса\r\nподвал", "Касса\\r\\nподвал"},
        {"printer", "Касса\tподвал", "Касса\\tподвал"},
        {"printer", "Касса\u0085\u009b31m\x7f", "Касса\\x85\\x9b31m\\x7f"},
        {"printer", "Касса\u2028вторая", "Касса\\u2028вторая"},
        {"printer", "C:\\очередь", "C:\\очередь"},
        {"peer", "10.0.0.7\nподставной", "10.0.0.7\\nподставной"},
        {"peer", "\x07хост\x01", "\\x07хост\\x01"},
        {"info", "задание №12\x1b]0;заголовок\x07", "задание №12\\x1b]0;заголовок\\x07"},
        {"info", "очередь\u009dlp\r", "очередь\\x9dlp\\r"},
    };
    open();
    LogTab& tab = probe().log_tab();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Json j = job("15.12.2024 10:00:0" + std::to_string(n++));
        j[c.column] = c.sent;
        tab.update_from(test::read_status(Json{{"jobs", Json::array({j})}}));
        const std::vector<std::string> items = rows(tab);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(tk().call({tab.tree, "set", items[0], c.column}).text(), c.shown);
    }
}

TEST_F(LogTabTest, TheTableIsRedrawnOnlyWhenCountOrNewestTimeChanged) {
    const auto jobs = [](size_t n, const std::string& newest, const std::string& peer = "10.0.0.7") {
        Json list = Json::array();
        for (size_t i = 0; i < n; ++i) {
            Json j = job(i == 0 ? newest : "15.12.2024 09:00:00");
            j["peer"] = peer;
            list.push_back(j);
        }
        return Json{{"jobs", list}};
    };
    struct Step {
        const char* what;
        std::optional<Json> st;
        bool redrawn;
        size_t rows;
    };
    const Step steps[] = {
        {"first jobs", jobs(2, "10:00:00"), true, 2},
        {"the same", jobs(2, "10:00:00", "10.0.0.8"), false, 2},
        {"one more", jobs(3, "10:00:01"), true, 3},
        {"200", jobs(200, "10:00:02"), true, 200},
        {"200, a new job in the same second", jobs(200, "10:00:02", "10.0.0.8"), false, 200},
        {"200, a new newest", jobs(200, "10:00:03"), true, 200},
        {"no jobs member", Json{{"host", "KASSA-1"}}, true, 0},
        {"no status", std::nullopt, false, 0},
        {"one job", jobs(1, "10:00:04"), true, 1},
        {"no status again", std::nullopt, true, 0},
    };
    open();
    LogTab& tab = probe().log_tab();
    std::vector<std::string> before = rows(tab);
    std::string first_peer;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        tab.update_from(test::read_status(s.st));
        const std::vector<std::string> now = rows(tab);
        EXPECT_EQ(now.size(), s.rows);
        // A redrawing makes new rows, and with them new item ids.
        if (!now.empty() && !before.empty()) {
            EXPECT_EQ(now != before, s.redrawn);
        }
        // An untouched table still shows the peer of the rows drawn before.
        if (!s.redrawn && !now.empty()) {
            EXPECT_EQ(tk().call({tab.tree, "set", now[0], "peer"}).text(), first_peer);
        }
        if (!now.empty()) first_peer = tk().call({tab.tree, "set", now[0], "peer"}).text();
        before = now;
    }
}

TEST_F(LogTabTest, TheLogComesFromTheServiceElseFromTheFileElseThePlaceholder) {
    std::string long_log;
    for (int i = 1; i <= 400; ++i)
        long_log += "строка " + std::to_string(i) + (i < 400 ? "\n" : "");
    struct Case {
        const char* what;
        std::optional<std::string> reply;  // none: the service does not answer
        std::optional<std::string> file;   // kestrelink.log on this computer
        std::string shown;
    };
    const Case cases[] = {
        {"the service's answer", "01.12.2024 10:00:00 INFO Служба запущена", "старое",
         "01.12.2024 10:00:00 INFO Служба запущена"},
        {"400 lines", long_log, std::nullopt, long_log},
        {"an empty answer", "", "старое", "(журнал пуст или служба не отвечает)"},
        {"down, with the file", std::nullopt, "первая\r\nвторая\r\n", "первая\nвторая"},
        {"down, no file", std::nullopt, std::nullopt, "(журнал пуст или служба не отвечает)"},
    };
    LogTab& tab = open_on_log();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tk().call({tab.text, "insert", "1.0", "набрано вручную "});
        reload(tab, c.reply, c.file);
        EXPECT_EQ(log_text(tab), c.shown);
        tk().update();
        // The newest line is in view.
        EXPECT_EQ(tk().call({tab.text, "yview"}).items().at(1), "1.0");
        EXPECT_EQ(dialogs.shown, std::vector<Shown>{});
    }
    test::save_screenshot("log_tab_service_down");
}

// A peer's long queue name makes a record of thousands of characters; the text box does not
// wrap, so showing the end of that record would leave every other row blank at the left.
TEST_F(LogTabTest, ALongLastRecordLeavesTheLogShownFromTheLeft) {
    // More records than the box has rows, so that the view must also go down to the last.
    constexpr int RECORDS = 40;
    std::string records;
    for (int i = 1; i <= RECORDS; ++i)
        records += "01.12.2024 10:00:00 INFO Задание " + std::to_string(i) + " принято\n";
    const std::string long_record =
        "01.12.2024 10:00:01 WARNING LPD: нет очереди «" + std::string(4000, 'q') + "» у 10.0.0.7";
    const std::string earlier_start = std::to_string(RECORDS) + ".0";
    const std::string long_start = std::to_string(RECORDS + 1) + ".0";
    struct Case {
        const char* what;
        std::optional<std::string> reply;  // none: the service does not answer
        std::optional<std::string> file;
    };
    const Case cases[] = {
        {"the service's answer", records + long_record, std::nullopt},
        {"the service's answer, a final line break", records + long_record + "\n", std::nullopt},
        {"down, the file", std::nullopt, records + long_record + "\r\n"},
    };
    LogTab& tab = open_on_log();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Left scrolled to the right and to the top by an earlier look.
        tk().call({tab.text, "xview", "moveto", "1.0"});
        tk().call({tab.text, "yview", "moveto", "0.0"});
        reload(tab, c.reply, c.file);
        tk().update();
        ASSERT_EQ(tk().call({tab.text, "get", long_start, long_start + " lineend"}).text(), long_record);
        EXPECT_EQ(tk().call({tab.text, "xview"}).items().at(0), "0.0");
        EXPECT_EQ(tk().call({tab.text, "yview"}).items().at(1), "1.0");
        // The rows show from their first character: the record before the long one, and the
        // long one itself.
        EXPECT_NE(tk().call({tab.text, "bbox", earlier_start}).text(), "");
        EXPECT_NE(tk().call({tab.text, "bbox", long_start}).text(), "");
    }
    test::save_screenshot("log_tab_long_record");
}

TEST_F(LogTabTest, TheButtonsOpenTheLogFolderAndTheWindowLogOnlyWhenTheyExist) {
    test::FakeShell shell;
    const std::string client_log = utf8_of(dir / "окно" / "client.log");
    struct Case {
        const char* what;
        bool data_dir, client_log_there;
        int shell_error;
        std::vector<std::string> opened;
        std::vector<Shown> boxes;
    };
    const std::string data = utf8_of(dir / "данные");
    const Case cases[] = {
        {"neither there", false, false, 0, {}, {}},
        {"both there", true, true, 0, {data, client_log}, {}},
        {"no opener",
         true,
         true,
         ENOENT,
         {data, client_log},
         {{MessageKind::error, os_error(ENOENT, "xdg-open").what()},
          {MessageKind::error, os_error(ENOENT, "xdg-open").what()}}},
    };
    env.set("KESTRELINK_DIR", data);
    App& a = open();
    LogTab tab(probe().nb(), a, client_log);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir / "данные");
        std::filesystem::remove_all(dir / "окно");
        if (c.data_dir) std::filesystem::create_directories(dir / "данные");
        if (c.client_log_there) test::write_file(client_log, "журнал окна");
        shell.fail = c.shell_error;
        dialogs.shown.clear();
        const size_t before = shell.opened().size();
        tk().call({tab.path() + ".top.dir", "invoke"});
        tk().call({tab.path() + ".top.own", "invoke"});
        const std::vector<std::string> all = shell.opened();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.opened);
        EXPECT_EQ(dialogs.shown, c.boxes);
    }
}

}  // namespace
}  // namespace kestrelink::gui
