// Reconciliation: one pass over config.json files, PowerShell answering by the text of each
// script and a Windows computer's folders; the states it leaves, the lines it logs, the grants it
// drops, and the thread body that repeats it.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <optional>
#include <thread>

#include "folders/folder_place.h"
#include "folders/folder_world.h"
#include "folders/folders_probe.h"
#include "support/error_text.h"
#include "support/folder_records.h"
#include "support/wait_until.h"
#include "util/clock.h"

namespace kestrelink::test {
namespace {

using namespace std::chrono_literals;

const std::string X = "0123456789abcdef", Y = "fedcba9876543210", NO_RECORD = "1111111111111111";
const Json T = {{"t", "07.03.2025 14:05"}};

class Reconcile : public ::testing::Test, public FolderWorld {
protected:
    Reconcile() {
        paths.folder("D:\\Фото");
        paths.folder("E:\\Архив");
    }

    // The levels and texts of the records logged since `from`.
    std::vector<std::string> logged(size_t from = 0) const {
        std::vector<std::string> lines;
        const auto records = log.records();
        for (size_t i = from; i < records.size(); ++i)
            lines.push_back(std::string(level_name(records[i].level)) + " " + records[i].message);
        return lines;
    }
};

TEST_F(Reconcile, NoFoldersRunsTheFirewallRemovalOnceAndLaterNothing) {
    load(Json::object());
    f->reconcile();
    ASSERT_EQ(scripts(), std::vector<std::string>{golden("firewall_off_script.txt")});
    f->reconcile();
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(f->status(), Json::array());
    EXPECT_TRUE(logged().empty());
}

// One script per folder: the share, then the rights of every client with a record, each behind
// the test that its account still exists; then one run that enables the accounts, and the rule.
TEST_F(Reconcile, ASilentFirstPassRunsOneScriptPerFolderThenTheAccountsAndTheRule) {
    load({{"folders",
           {{"Фото", folder("D:\\Фото", {{X, T}, {NO_RECORD, T}, {Y, T}})},
            {"Архив", folder("E:\\Архив", {{Y, T}}, "change")}}},
          {"folder_clients",
           {{X, client("klc_0123456789", "БУХГАЛТЕРИЯ")}, {Y, client("klc_fedcba9876", "O'Brien’s PC")}}}});
    forget_file();
    f->reconcile();
    const auto run = scripts();
    ASSERT_EQ(run.size(), 4u);
    EXPECT_EQ(run[0], golden("reconcile_script.txt"));
    EXPECT_EQ(run[1], Folders::_ps_share("Архив", "E:\\Архив") +
                          "if (Get-LocalUser -Name 'klc_fedcba9876' -ErrorAction SilentlyContinue) {" +
                          Folders::_ps_grant("Архив", "PC-1\\klc_fedcba9876", "change") +
                          "} else { 'MISSING:fedcba9876543210' }\n");
    EXPECT_EQ(run[2],
              "foreach ($a in @('klc_0123456789','klc_fedcba9876')) { $u = Get-LocalUser -Name $a -ErrorAction "
              "SilentlyContinue; if ($u -and -not $u.Enabled) { Enable-LocalUser -Name $a } }");
    EXPECT_EQ(run[3], golden("firewall_on_script.txt"));
    // The folders' own rights, each after its script, through the folder held since its check.
    using Grant = FakeFolderRights::Grant;
    EXPECT_EQ(rights.grants(), (std::vector<Grant>{{"D:\\Фото", "PC-1\\klc_0123456789", false},
                                                   {"D:\\Фото", "PC-1\\klc_fedcba9876", false},
                                                   {"E:\\Архив", "PC-1\\klc_fedcba9876", true}}));
    for (const Json& e : f->status())
        EXPECT_EQ(e["state"], "") << e["name"];
    EXPECT_TRUE(logged().empty());
    // A pass that dropped nothing saves nothing; the grant without a record stays.
    EXPECT_TRUE(saved().is_null());
    EXPECT_TRUE(live("folders")["Фото"]["grants"].contains(NO_RECORD));

    // The next pass runs the folders and the accounts again, the rule no more.
    f->reconcile();
    EXPECT_EQ(runs(), 7u);
}

// What a folder's state becomes pass after pass, and which passes log a line about it.
TEST_F(Reconcile, StatesAndTheirLinesPassByPass) {
    load({{"folders", {{"Фото", folder("D:\\Фото")}}}});
    const std::string missing = "папки D:\\Фото нет", moved = moved_state("D:\\Фото");
    const std::string moved_line = "WARNING Папки ведут теперь в другое место и не раздаются: «Фото» (D:\\Фото)";
    struct Pass {
        const char* what;
        std::function<void()> act;
        std::string state;
        std::vector<std::string> lines;
    } passes[] = {
        {"path missing", [&] { paths.folders.clear(); }, missing, {}},
        {"back", [&] { paths.folder("D:\\Фото"); }, "", {"INFO Папка «Фото» снова в сети"}},
        {"still fine", [] {}, "", {}},
        {"a junction in its place",
         [&] {
             paths.folder("C:\\Windows\\System32");
             paths.aliases["D:\\Фото"] = "C:\\Windows\\System32";
         },
         moved,
         {moved_line}},
        {"still there", [] {}, moved, {moved_line}},
        {"pointed back", [&] { paths.aliases.clear(); }, "", {"INFO Папка «Фото» снова в сети"}},
        {"first error",
         [&] { fail_when("New-SmbShare", "Служба сервера не запущена.\nКод 2182"); },
         "Код 2182",
         {"ERROR Папка «Фото»: Код 2182"}},
        {"same error", [] {}, "Код 2182", {}},
        {"another error",
         [&] {
             forget_rules();
             fail_when("New-SmbShare", "Отказано в доступе.");
         },
         "Отказано в доступе.",
         {"ERROR Папка «Фото»: Отказано в доступе."}},
        {"success between", [&] { forget_rules(); }, "", {"INFO Папка «Фото» снова в сети"}},
        {"the old error again",
         [&] { fail_when("New-SmbShare", "Отказано в доступе."); },
         "Отказано в доступе.",
         {"ERROR Папка «Фото»: Отказано в доступе."}},
        {"time-out",
         [&] {
             forget_rules();
             when("New-SmbShare", {.timeout = true});
         },
         "«powershell» не завершился за 180 с",
         {"ERROR Папка «Фото»: «powershell» не завершился за 180 с"}},
        {"missing after an error", [&] { paths.folders.clear(); }, missing, {}},
        {"back after that",
         [&] {
             forget_rules();
             paths.folder("D:\\Фото");
         },
         "",
         {"INFO Папка «Фото» снова в сети"}},
    };
    for (const Pass& p : passes) {
        SCOPED_TRACE(p.what);
        p.act();
        const size_t from = log.records().size();
        const size_t before = runs();
        f->reconcile();
        EXPECT_EQ(FoldersProbe(*f).state().get("Фото"), p.state);
        EXPECT_EQ(logged(from), p.lines);
        // A missing folder, or one that leads elsewhere, costs no PowerShell run.
        if (p.state == missing || p.state == moved) {
            EXPECT_EQ(runs(), before + (before == 0 ? 1u : 0u));
        }
    }
    // An error at the very first check is logged too: no state is no text.
    load({{"folders", {{"Фото", folder("D:\\Фото")}}}});
    forget_rules();
    fail_when("New-SmbShare", "Сбой");
    const size_t from = log.records().size();
    f->reconcile();
    EXPECT_EQ(logged(from), std::vector<std::string>{"ERROR Папка «Фото»: Сбой"});
}

// Folders whose paths were re-pointed after they were opened (the folder itself, or the drive
// above it): nothing runs on them, each keeps its grants and says why, and the pass names them
// all in one line; the account step still enables their clients.
TEST_F(Reconcile, FoldersThatLeadElsewhereGetNoScriptAndOneLineAPass) {
    paths.folder("D:\\Общее");
    paths.folder("C:\\Windows\\System32");
    paths.folder("C:\\Users\\Борис\\Архив");
    load({{"folders",
           {{"Фото", folder("D:\\Фото", {{X, T}}, "change")},
            {"Общее", folder("D:\\Общее", {{X, T}})},
            {"Архив", folder("E:\\Архив", {{X, T}}, "change")}}},
          {"folder_clients", {{X, client("klc_0123456789", "БУХГАЛТЕРИЯ")}}}});
    forget_file();
    paths.aliases["D:\\Фото"] = "C:\\Windows\\System32";
    paths.aliases["E:\\"] = "C:\\Users\\Борис";
    const std::string line =
        "WARNING Папки ведут теперь в другое место и не раздаются: «Фото» (D:\\Фото), «Архив» (E:\\Архив)";
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const size_t from = log.records().size(), before = runs();
        f->reconcile();
        EXPECT_EQ(logged(from), std::vector<std::string>{line});
        const auto run = scripts();
        ASSERT_GE(run.size(), before + 2);
        EXPECT_NE(run[before].find("$p='D:\\Общее'"), std::string::npos) << run[before];
        EXPECT_NE(run[before + 1].find("Enable-LocalUser"), std::string::npos) << run[before + 1];
        for (size_t i = before; i < run.size(); ++i)
            for (const char* place : {"Фото", "Архив", "System32", "Борис"})
                EXPECT_EQ(run[i].find(place), std::string::npos) << run[i];
        EXPECT_EQ(FoldersProbe(*f).state().get("Фото"), moved_state("D:\\Фото"));
        EXPECT_EQ(FoldersProbe(*f).state().get("Архив"), moved_state("E:\\Архив"));
        EXPECT_EQ(FoldersProbe(*f).state().get("Общее"), "");
    }
    EXPECT_TRUE(saved().is_null());
    EXPECT_EQ(live("folders")["Фото"]["grants"], (Json{{X, T}}));
    const Json status = f->status();
    EXPECT_EQ(status[0]["state"], moved_state("E:\\Архив"));  // the window shows why
    EXPECT_EQ(f->public_list(), (Json{{{"name", "Общее"}, {"rights", "read"}, {"need_code", true}}}));
}

// A record written before records kept their place takes the place its path leads to only when
// no link lies on the way, at the load or at a later pass once the path leads straight to its
// folder: a junction, a re-pointed drive or a short name on the way may have been put there after
// the folder was opened. Such a folder is shown as moved, nothing is granted and no place is
// recorded.
TEST_F(Reconcile, ARecordWithoutItsPlaceTakesItOnlyWhereNoLinkLiesOnTheWay) {
    paths.folder("C:\\Users\\Борис\\Архив");
    paths.folder("D:\\Отчёты");
    const std::string account = "PC-1\\klc_0123456789";
    struct Case {
        const char* what;
        std::string path;
        std::map<std::string, std::string> aliases;
        std::optional<std::string> place;  // the one taken; none: shown as moved
    } cases[] = {
        {"straight to its folder", "D:\\Фото", {}, "D:\\Фото"},
        {"a junction in its place", "D:\\Ссылка", {{"D:\\Ссылка", "D:\\Фото"}}, std::nullopt},
        {"a drive above re-pointed", "E:\\Архив", {{"E:\\", "C:\\Users\\Борис"}}, std::nullopt},
        {"a short name", "D:\\OTCHET~1", {{"D:\\OTCHET~1", "D:\\Отчёты"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        paths.aliases = c.aliases;
        rights.forget_grants();
        load({{"folders", {{"Папка", folder_record(c.path, "change", "", {{X, T}})}}},
              {"folder_clients", {{X, client("klc_0123456789", "БУХГАЛТЕРИЯ")}}}});
        f->reconcile();
        const Json record = live("folders")["Папка"];
        if (c.place) {
            EXPECT_EQ(record["final_path"], *c.place);
            EXPECT_EQ(FoldersProbe(*f).state().get("Папка"), "");
            EXPECT_EQ(rights.grants(), (std::vector<FakeFolderRights::Grant>{{*c.place, account, true}}));
            continue;
        }
        EXPECT_FALSE(record.contains("final_path")) << record;
        EXPECT_EQ(f->status()[0]["state"], moved_state(c.path));
        EXPECT_TRUE(rights.grants().empty());
    }

    // The junction gone and a folder made at its path: the next pass takes that folder.
    paths.aliases = {{"D:\\Ссылка", "D:\\Фото"}};
    load({{"folders", {{"Папка", folder_record("D:\\Ссылка", "change", "", {{X, T}})}}},
          {"folder_clients", {{X, client("klc_0123456789", "БУХГАЛТЕРИЯ")}}}});
    f->reconcile();
    ASSERT_EQ(FoldersProbe(*f).state().get("Папка"), moved_state("D:\\Ссылка"));
    paths.aliases.clear();
    paths.folder("D:\\Ссылка");
    rights.forget_grants();
    f->reconcile();
    EXPECT_EQ(live("folders")["Папка"]["final_path"], "D:\\Ссылка");
    EXPECT_EQ(FoldersProbe(*f).state().get("Папка"), "");
    EXPECT_EQ(rights.grants(), (std::vector<FakeFolderRights::Grant>{{"D:\\Ссылка", account, true}}));
}

// A client whose local account was deleted by hand while it holds grants on two folders.
TEST_F(Reconcile, AnAccountGoneWithGrantsOnTwoFolders) {
    load({{"folders", {{"Фото", folder("D:\\Фото", {{X, T}, {Y, T}})}, {"Архив", folder("E:\\Архив", {{X, T}})}}},
          {"folder_clients", {{X, client("klc_0123456789", "БУХГАЛТЕРИЯ")}, {Y, client("klc_fedcba9876", "СКЛАД")}}}});
    Json at_second_folder;
    when("$p='D:\\Фото'", {.out = "MISSING:" + X + "\r\n"});
    when("$p='E:\\Архив'", {.out = "MISSING:" + X + "\r\n", .before = [&] { at_second_folder = saved(); }});
    f->reconcile();

    // The first folder's drop was saved before the second folder ran.
    EXPECT_FALSE(at_second_folder["folders"]["Фото"]["grants"].contains(X));
    EXPECT_TRUE(at_second_folder["folders"]["Архив"]["grants"].contains(X));
    EXPECT_TRUE(at_second_folder["folder_clients"].contains(X));

    const Json file = saved();
    EXPECT_EQ(file["folders"]["Фото"]["grants"], (Json{{Y, T}}));
    EXPECT_EQ(file["folders"]["Архив"]["grants"], Json::object());
    EXPECT_EQ(file["folder_clients"], (Json{{Y, client("klc_fedcba9876", "СКЛАД")}}));
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            "WARNING Папка «Фото»: учётной записи klc_0123456789 нет — доступ БУХГАЛТЕРИЯ снят",
                            "WARNING Папка «Архив»: учётной записи klc_0123456789 нет — доступ БУХГАЛТЕРИЯ снят",
                            "INFO Учётная запись klc_0123456789 удалена: доступа к папкам у неё больше нет",
                        }));
    const auto run = scripts();
    ASSERT_EQ(run.size(), 5u);
    EXPECT_EQ(run[2], golden("drop_account_script.txt"));
    // The account step still names every account of the snapshot; the one gone is passed over there.
    EXPECT_NE(run[3].find("@('klc_0123456789','klc_fedcba9876')"), std::string::npos);
    // No rights for the account that is gone.
    EXPECT_EQ(rights.grants(), (std::vector<FakeFolderRights::Grant>{{"D:\\Фото", "PC-1\\klc_fedcba9876", false}}));
    for (const Json& e : f->status())
        EXPECT_EQ(e["state"], "") << e["name"];
}

TEST_F(Reconcile, TheAccountStepLogsItsFailureEveryPass) {
    load({{"folders", {{"Фото", folder("D:\\Фото", {{X, T}})}}},
          {"folder_clients", {{X, client("klc_0123456789", "БУХГАЛТЕРИЯ")}}}});
    paths.folders.clear();  // the account step runs for missing folders too
    fail_when("Enable-LocalUser", "Нет доступа");
    f->reconcile();
    f->reconcile();
    EXPECT_EQ(log.count("Учётные записи папок: Нет доступа"), 2u);
    EXPECT_EQ(FoldersProbe(*f).state().get("Фото"), "папки D:\\Фото нет");
    EXPECT_NE(scripts()[0].find("@('klc_0123456789')"), std::string::npos);
}

// A record that lacks what the pass needs (a file edited by hand) ends the pass; the thread body
// logs it and goes on.
TEST_F(Reconcile, ARecordWithoutPathOrAccountEndsThePass) {
    struct Case {
        const char* what;
        Json data;
        std::string error;
    } cases[] = {
        {"folder without path",
         {{"folders", {{"Фото", {{"rights", "read"}}}, {"Архив", folder("E:\\Архив")}}}},
         "'path'"},
        {"client without account",
         {{"folders", {{"Фото", folder("D:\\Фото", {{X, T}})}, {"Архив", folder("E:\\Архив")}}},
          {"folder_clients", {{X, {{"host", "PC"}}}}}},
         "'account'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.data);
        const size_t before = runs();
        EXPECT_EQ(error_text<LookupError>([&] { f->reconcile(); }), c.error);
        // Neither the next folder nor the account step nor the rule ran.
        EXPECT_EQ(runs(), before);
        EXPECT_FALSE(FoldersProbe(*f).state().get("Архив").has_value());
    }
    TestClock fast(1e-4);  // 600 s -> 60 ms
    set_clock(&fast);
    Event stop;
    std::thread body([&] { f->loop(stop); });
    const bool twice = wait_until([&] { return log.count("Папки: 'account'") >= 2; });
    stop.set();
    body.join();
    set_clock(nullptr);
    EXPECT_TRUE(twice);
}

TEST_F(Reconcile, StopDuringAPassEndsTheLoopAfterIt) {
    load({{"folders", {{"Фото", folder("D:\\Фото")}, {"Архив", folder("E:\\Архив")}}}});
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    when("$p='D:\\Фото'", {.before = [released] { released.wait(); }});
    Event stop;
    auto body = std::async(std::launch::async, [&] { f->loop(stop); });
    ASSERT_TRUE(wait_until([&] { return runs() == 1; }));
    stop.set();
    go.set_value();
    // The real clock: a loop that waited would take 600 s.
    ASSERT_EQ(body.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(runs(), 3u);  // both folders and the rule: the pass was completed
    EXPECT_EQ(FoldersProbe(*f).state().get("Архив"), "");
}

TEST_F(Reconcile, StopDuringTheWaitEndsTheLoopAtOnce) {
    load(Json::object());
    Event stop;
    auto body = std::async(std::launch::async, [&] { f->loop(stop); });
    ASSERT_TRUE(wait_until([&] { return runs() == 1; }));
    stop.set();
    EXPECT_EQ(body.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(runs(), 1u);
}

}  // namespace
}  // namespace kestrelink::test
