// Taking access away: one client from one folder, a whole folder off the network, and the
// accounts of clients left without any grant; over config.json files and a PowerShell that
// answers by the text of each script.
#include <gtest/gtest.h>

#include <functional>

#include "folders/folder_world.h"
#include "folders/folders_probe.h"
#include "support/error_text.h"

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
    ASSERT_EQ(scripts(), std::vector<std::string>{Folders::_ps_revoke("Фото", "D:\\Фото", "PC-1\\klc_0123456789")});
    EXPECT_EQ(messages(),
              std::vector<std::string>{"INFO Папка «Фото»: БУХГАЛТЕРИЯ отключил папку у себя (klc_0123456789)"});
    EXPECT_TRUE(saved()["folder_clients"].contains(X));
    EXPECT_FALSE(saved()["folders"]["Фото"]["grants"].contains(X));

    f->give_back("Архив", X);
    const auto run = scripts();
    ASSERT_EQ(run.size(), 3u);
    EXPECT_EQ(run[1], Folders::_ps_revoke("Архив", "E:\\Архив", "PC-1\\klc_0123456789"));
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
    EXPECT_EQ(run[0], Folders::_ps_revoke("Фото", "D:\\Фото", "PC-1\\klc_0123456789") +
                          Folders::_ps_revoke("Фото", "D:\\Фото", "PC-1\\klc_fedcba9876") +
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

}  // namespace
}  // namespace kestrelink::test
