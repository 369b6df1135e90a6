// Taking access away: one client from one folder, a whole folder off the network, and the
// accounts of clients left without any grant; over config.json files and a PowerShell that
// answers by the text of each script.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "folders/folder_world.h"
#include "folders/folders_probe.h"
#include "folders/stop_all.h"
#include "support/error_text.h"
#include "support/links.h"
#include "support/where_tests_run.h"

namespace kestrelink::test {
namespace {

const std::string X = "0123456789abcdef", Y = "fedcba9876543210", NO_RECORD = "1111111111111111";
const Json T = {{"t", "07.03.2025 14:05"}};
const std::string DELETED = "Учётная запись klc_0123456789 удалена: доступа к папкам у неё больше нет";

class TakeAway : public ::testing::Test, public FolderWorld {
protected:
    // X on both folders, Y on Фото only, one grant of Фото without a record.
    TakeAway() {
        load({{"folders",
               {{"Фото", folder("D:\\Фото", {{X, T}, {NO_RECORD, T}, {Y, T}})},
                {"Архив", folder("E:\\Архив", {{X, T}})}}},
              {"folder_clients", {{X, client("klc_0123456789", "БУХГАЛТЕРИЯ")}, {Y, client("klc_fedcba9876", "")}}}});
        forget_file();
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> list;
        for (const auto& r : log.records())
            list.push_back(std::string(level_name(r.level)) + " " + r.message);
        return list;
    }
    Json grants(const std::string& name) const { return live("folders")[name]["grants"]; }
};

TEST_F(TakeAway, RevokingWhatIsNotGrantedDoesNothing) {
    for (const auto& [name, id] : std::vector<std::pair<std::string, std::string>>{
             {"Фото", "ffffffffffffffff"}, {"Нет", X}, {"фото", X}, {"Архив", Y}}) {
        f->give_back(name, id);
    }
    EXPECT_EQ(runs(), 0u);
    EXPECT_TRUE(log.records().empty());
    EXPECT_TRUE(saved().is_null());
}

TEST_F(TakeAway, RevokingAGrantWithoutRecordRunsNothing) {
    f->give_back("Фото", NO_RECORD);
    EXPECT_EQ(runs(), 0u);
    EXPECT_FALSE(saved()["folders"]["Фото"]["grants"].contains(NO_RECORD));
    EXPECT_EQ(messages(), std::vector<std::string>{"INFO Папка «Фото»: 1111111111111111 отключён ()"});
}

// The account goes with the client's last grant, not before.
TEST_F(TakeAway, AClientOnTwoFoldersKeepsItsAccountUntilTheLastRevocation) {
    f->give_back("Фото", X, "отключил папку у себя");
    ASSERT_EQ(scripts(), std::vector<std::string>{Folders::_ps_revoke("Фото", "PC-1\\klc_0123456789")});
    EXPECT_EQ(messages(),
              std::vector<std::string>{"INFO Папка «Фото»: БУХГАЛТЕРИЯ отключил папку у себя (klc_0123456789)"});
    EXPECT_TRUE(saved()["folder_clients"].contains(X));
    EXPECT_FALSE(saved()["folders"]["Фото"]["grants"].contains(X));

    f->give_back("Архив", X);
    const auto run = scripts();
    ASSERT_EQ(run.size(), 3u);
    EXPECT_EQ(run[1], Folders::_ps_revoke("Архив", "PC-1\\klc_0123456789"));
    EXPECT_NE(run[2].find("Remove-LocalUser -Name 'klc_0123456789'"), std::string::npos);
    EXPECT_EQ(messages().back(), "INFO " + DELETED);
    EXPECT_EQ(saved()["folder_clients"], (Json{{Y, client("klc_fedcba9876", "")}}));
    // A record without a host names the client by its id.
    f->give_back("Фото", Y);
    EXPECT_EQ(log.count("Папка «Фото»: fedcba9876543210 отключён (klc_fedcba9876)"), 1u);
}

// Access that PowerShell could not take away is not reported as gone: the grant stays, the
// failure is logged and raised.
TEST_F(TakeAway, AFailedRevocationKeepsTheGrantAndRaises) {
    fail_when("Revoke-SmbShareAccess", "Отказано в доступе.");
    EXPECT_EQ(error_text<RuntimeError>([&] { f->give_back("Фото", X); }), "Отказано в доступе.");
    EXPECT_EQ(messages(),
              std::vector<std::string>{"ERROR Папка «Фото»: доступ klc_0123456789 не снят: Отказано в доступе."});
    EXPECT_TRUE(grants("Фото").contains(X));
    EXPECT_TRUE(saved().is_null());
    EXPECT_EQ(runs(), 1u);
}

// The window's revocation and removal act for a local caller who could reach the folder as it
// is shared; anyone else is refused before anything runs or changes.
TEST_F(TakeAway, TheOwnersRevocationAndRemovalNeedACallerWithRights) {
    paths.folder("D:\\Фото");
    paths.folder("E:\\Архив");
    const FakeLocalUser reader({"D:\\Фото"});
    struct Case {
        const char* what;
        const FakeLocalUser* caller;
        std::function<void(const platform::LocalUser*)> act;
    } refused[] = {
        {"nobody known revokes", nullptr, [&](auto* c) { f->revoke("Фото", X, c); }},
        {"nobody known removes", nullptr, [&](auto* c) { f->remove("Фото", c); }},
        {"a stranger to the folder revokes", &reader, [&](auto* c) { f->revoke("Архив", X, c); }},
        {"a stranger to the folder removes", &reader, [&](auto* c) { f->remove("Архив", c); }},
        {"a grant it does not hold", &reader, [&](auto* c) { f->revoke("Архив", Y, c); }},
    };
    for (const Case& c : refused)
        EXPECT_EQ(error_text<PermissionError>([&] { c.act(c.caller); }), "нет прав на эту папку") << c.what;
    f->revoke("Нет", X, nullptr);  // no such folder: nothing to refuse
    EXPECT_EQ(runs(), 0u);
    EXPECT_TRUE(saved().is_null());
    EXPECT_TRUE(log.records().empty());

    f->revoke("Фото", X, &reader);
    EXPECT_FALSE(grants("Фото").contains(X));
    EXPECT_TRUE(log.has(Level::Info, "Папка «Фото»: БУХГАЛТЕРИЯ отключён (klc_0123456789)"));
}

// Nobody but an administrator may reach a folder that is gone, and taking access away from it
// opens nothing: its owner can still clear it. A caller nobody knows stays refused.
TEST_F(TakeAway, AFolderThatIsGoneIsTakenOffByAnyKnownCaller) {
    const FakeLocalUser stranger;
    EXPECT_EQ(error_text<PermissionError>([&] { f->remove("Фото", nullptr); }), "нет прав на эту папку");
    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<bool()> done;
    } cases[] = {
        {"revocation", [&] { f->revoke("Фото", X, &stranger); }, [&] { return !grants("Фото").contains(X); }},
        {"removal", [&] { f->remove("Архив", &stranger); }, [&] { return !live("folders").contains("Архив"); }},
    };
    for (const Case& c : cases) {
        EXPECT_NO_THROW(c.act()) << c.what;
        EXPECT_TRUE(c.done()) << c.what;
    }
}

TEST_F(TakeAway, RemovingRunsOneScriptThenForgetsTheFolder) {
    FoldersProbe(*f).state().set("Фото", "");
    FoldersProbe(*f).fw_ok() = true;
    f->remove("Фото", &admin);
    const auto run = scripts();
    ASSERT_EQ(run.size(), 2u);  // the folder's script, then Y's account; X keeps Архив
    // Every client with a record in grant order, then the share if it is the program's own.
    EXPECT_EQ(run[0], Folders::_ps_revoke("Фото", "PC-1\\klc_0123456789") +
                          Folders::_ps_revoke("Фото", "PC-1\\klc_fedcba9876") +
                          "$s = Get-SmbShare -Name 'Фото' -ErrorAction SilentlyContinue\n"
                          "if ($s -and $s.Description -eq 'Kestrelink') { Remove-SmbShare -Name 'Фото' -Force }\n");
    EXPECT_NE(run[1].find("Remove-LocalUser -Name 'klc_fedcba9876'"), std::string::npos);
    const Json file = saved();
    EXPECT_EQ(file["folders"], (Json{{"Архив", folder("E:\\Архив", {{X, T}})}}));
    EXPECT_EQ(file["folder_clients"], (Json{{X, client("klc_0123456789", "БУХГАЛТЕРИЯ")}}));
    EXPECT_FALSE(FoldersProbe(*f).state().get("Фото").has_value());
    EXPECT_EQ(messages().back(), "INFO Папка «Фото» (D:\\Фото) убрана из сети");

    // The last folder takes the rule with it; its path need not exist any more.
    f->remove("Архив", &admin);
    const auto all = scripts();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_NE(all[3].find("Remove-LocalUser -Name 'klc_0123456789'"), std::string::npos);
    EXPECT_EQ(all[4].find("Remove-NetFirewallRule"), all[4].rfind("Remove-NetFirewallRule"));
    EXPECT_EQ(all[4].find("New-NetFirewallRule"), std::string::npos);
    EXPECT_EQ(FoldersProbe(*f).fw_ok(), false);
    EXPECT_EQ(saved()["folders"], Json::object());
    EXPECT_EQ(saved()["folder_clients"], Json::object());
}

TEST_F(TakeAway, AFailedRemovalChangesNoRecord) {
    FoldersProbe(*f).state().set("Фото", "");
    fail_when("Remove-SmbShare", "Общий ресурс занят.");
    EXPECT_EQ(error_text<RuntimeError>([&] { f->remove("Фото", &admin); }), "Общий ресурс занят.");
    EXPECT_EQ(grants("Фото").size(), 3u);
    EXPECT_EQ(live("folder_clients").size(), 2u);
    EXPECT_EQ(FoldersProbe(*f).state().get("Фото"), "");
    EXPECT_TRUE(saved().is_null());
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(error_text<ValidationError>([&] { f->remove("фото", &admin); }), "нет такой папки");
}

// An account that could not be deleted keeps its record, the one trace of it, and the next call
// tries again.
TEST_F(TakeAway, AFailedAccountDeletionKeepsTheRecordForTheNextTry) {
    fail_when("Remove-LocalUser", "Служба недоступна.");
    f->give_back("Фото", X);
    f->give_back("Архив", X);
    EXPECT_EQ(messages().back(), "ERROR Учётная запись klc_0123456789 не удалена: Служба недоступна.");
    EXPECT_TRUE(saved()["folder_clients"].contains(X));
    EXPECT_EQ(grants("Архив"), Json::object());

    forget_rules();
    {
        std::lock_guard hold(FoldersProbe(*f).lock());
        f->_drop_unused_accounts();
    }
    EXPECT_EQ(messages().back(), "INFO " + DELETED);
    EXPECT_FALSE(live("folder_clients").contains(X));
    EXPECT_TRUE(live("folder_clients").contains(Y));
}

// The ways the program takes a client's rights off a folder, each over a world with the folder
// Общая (D:\Общая), to which X was admitted, and C:\Секрет, where a junction may lead.
struct TakingOff {
    const char* what;
    std::function<void(FolderWorld&)> run;
    std::function<bool(FolderWorld&)> done;  // the records show the access gone
    std::function<bool(FolderWorld&)> kept;  // the records show the access as before
};
const std::string ACCOUNT = "PC-1\\klc_0123456789";
bool grant_held(FolderWorld& w) {
    return w.live("folders")["Общая"]["grants"].contains(X) && w.live("folder_clients").contains(X);
}
const TakingOff TAKING_OFF[] = {
    {"a client's revocation", [](FolderWorld& w) { w.f->revoke("Общая", X, &w.admin); },
     [](FolderWorld& w) { return !w.live("folders")["Общая"]["grants"].contains(X); }, grant_held},
    {"a client's giving back", [](FolderWorld& w) { w.f->give_back("Общая", X); },
     [](FolderWorld& w) { return !w.live("folders")["Общая"]["grants"].contains(X); }, grant_held},
    {"the folder's removal", [](FolderWorld& w) { w.f->remove("Общая", &w.admin); },
     [](FolderWorld& w) { return !w.live("folders").contains("Общая"); }, grant_held},
    {"the purge of folder sharing",
     [](FolderWorld& w) {
         if (stop_all(*w.cfg, true) != 0) throw RuntimeError("stop_all: 1");
     },
     [](FolderWorld& w) { return w.live("folders")["Общая"]["grants"] == Json::object(); }, grant_held},
};

void share_one_folder(FolderWorld& w) {
    w.paths.folder("D:\\Общая");
    w.paths.folder("C:\\Секрет");
    w.load({{"folders", {{"Общая", FolderWorld::folder("D:\\Общая", {{X, T}}, "change")}}},
            {"folder_clients", {{X, FolderWorld::client("klc_0123456789", "БУХГАЛТЕРИЯ")}}}});
    w.forget_file();
}

// The folder's rights come off the folder held since its check, never off what its path leads to
// by then: a user who re-points their shared folder at another one makes the program take its
// client accounts' rights off nothing but the folder that was shared. Where the folder leads
// elsewhere already, its rights are left alone and said so; the share's right goes in every case.
TEST(TakingRightsOff, ReachesOnlyTheFolderThatWasShared) {
    using Revoke = FakeFolderRights::Revoke;
    const std::string left_alone = "Папка «Общая» ведёт теперь в другое место (C:\\Секрет): права " + ACCOUNT +
                                   " на ней не сняты, снят только общий доступ";
    struct When {
        const char* what;
        std::function<void(FolderWorld&)> arrange;
        std::vector<Revoke> revokes;
        bool left_alone;
    } whens[] = {
        {"in its place", [](FolderWorld&) {}, {{"D:\\Общая", ACCOUNT}}, false},
        {"re-pointed before", [](FolderWorld& w) { w.paths.aliases["D:\\Общая"] = "C:\\Секрет"; }, {}, true},
        {"re-pointed while the share's right goes",
         [](FolderWorld& w) {
             w.when("Revoke-SmbShareAccess", {.before = [&w] { w.paths.aliases["D:\\Общая"] = "C:\\Секрет"; }});
         },
         {{"D:\\Общая", ACCOUNT}},
         false},
        {"gone", [](FolderWorld& w) { std::erase(w.paths.folders, "D:\\Общая"); }, {}, false},
    };
    for (const TakingOff& way : TAKING_OFF)
        for (const When& when : whens) {
            SCOPED_TRACE(std::string(way.what) + ", " + when.what);
            FolderWorld w;
            share_one_folder(w);
            when.arrange(w);
            way.run(w);
            EXPECT_EQ(w.rights.revokes(), when.revokes);
            EXPECT_TRUE(way.done(w));
            EXPECT_EQ(w.log.has(Level::Warning, left_alone), when.left_alone);
            bool share_right_taken = false;
            for (const std::string& script : w.scripts()) {
                EXPECT_EQ(script.find("Секрет"), std::string::npos) << script;
                EXPECT_EQ(script.find("icacls"), std::string::npos) << script;
                share_right_taken |= script.find("Revoke-SmbShareAccess -Name 'Общая'") != std::string::npos &&
                                     script.find("'" + ACCOUNT + "'") != std::string::npos;
            }
            EXPECT_TRUE(share_right_taken);
        }
}

// Rights that could not be taken off are not reported as gone: the revocation raises with the
// grant kept, the removal keeps the folder, the purge ends with 1 and deletes no account.
TEST(TakingRightsOff, AFailedRevocationKeepsEverything) {
    const std::string failure = "права на папку не сняты: Отказано в доступе.";
    for (const TakingOff& way : TAKING_OFF) {
        SCOPED_TRACE(way.what);
        FolderWorld w;
        share_one_folder(w);
        w.rights.fail_revokes_with(failure);
        const std::string error = [&] {
            try {
                way.run(w);
            } catch (const RuntimeError& e) {
                return std::string(e.what());
            }
            return std::string("<no error>");
        }();
        EXPECT_TRUE(way.kept(w));
        EXPECT_TRUE(w.saved().is_null());
        for (const std::string& script : w.scripts())
            EXPECT_EQ(script.find("Remove-LocalUser"), std::string::npos) << script;
        if (std::string(way.what) == "the purge of folder sharing") {
            EXPECT_EQ(error, "stop_all: 1");
            EXPECT_TRUE(w.log.has(Level::Error, "Папки при выключении раздачи: " + failure));
            EXPECT_EQ(w.runs(), 0u);
        } else {
            EXPECT_EQ(error, failure);
        }
    }
}

// The same on this computer's own disk: the folder's rights go to the stand-in icacls, which marks
// the folder it was handed (by the name of the service's descriptor) with what it was told. The
// client's grant marks the shared folder; then the folder is moved aside and a link to another
// folder takes its place.
TEST(TakingRightsOff, OnTheDiskLeaveTheLinksTargetUntouched) {
    KL_SKIP_ON_WINDOWS("a Windows folder's rights are read back in tests/platform/folder_rights_test");
    namespace fs = std::filesystem;
    for (const TakingOff& way : TAKING_OFF)
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(std::string(way.what) + (swapped ? ", a link in its place" : ", in its place"));
            TempDir tmp;
            const fs::path shared = tmp / "Общая", aside = tmp / "Общая-прежняя", other = tmp / "Чужая";
            fs::create_directories(shared);
            fs::create_directories(other);
            FolderWorld w;
            w.use_this_computers_folders();
            // PowerShell succeeds; icacls marks the folder it was handed with what it was told.
            w.processes.answer = [](const FakeProcesses::Call& call) {
                if (call.argv.size() == 4 && call.argv[0] == "icacls") {
                    const fs::path mark = fs::path(call.argv[1]) / "отметка";
                    const std::string before = fs::exists(mark) ? read_file(mark) : "";
                    write_file(mark, before + call.argv[2] + " " + call.argv[3] + "\n");
                }
                return platform::RunResult{};
            };
            auto mark = [](const fs::path& folder) {
                return fs::exists(folder / "отметка") ? read_file(folder / "отметка") : "";
            };
            w.load(
                {{"folders",
                  {{"Общая", folder_record(shared.string(), "change", "", {{X, T}}, fs::canonical(shared).string())}}},
                 {"folder_clients", {{X, FolderWorld::client("klc_0123456789", "БУХГАЛТЕРИЯ")}}}});
            w.f->reconcile();
            const std::string granted = "/grant:r " + ACCOUNT + ":(OI)(CI)M\n";
            ASSERT_EQ(mark(shared), granted);
            const fs::path now = swapped ? aside : shared;
            if (swapped) {
                fs::rename(shared, aside);
                ASSERT_TRUE(plant_link(other, shared));
            }
            way.run(w);
            EXPECT_TRUE(way.done(w));
            EXPECT_EQ(mark(other), "");
            EXPECT_EQ(mark(now), swapped ? granted : granted + "/remove:g " + ACCOUNT + "\n");
            bool share_right_taken = false;
            for (const auto& call : w.processes.calls())
                share_right_taken |= call.script().find("Revoke-SmbShareAccess -Name 'Общая'") != std::string::npos;
            EXPECT_TRUE(share_right_taken);
        }
}

}  // namespace
}  // namespace kestrelink::test
