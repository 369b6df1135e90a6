// Switching folder sharing off from a command process: the one script in both modes, what the
// purge forgets and saves, and a failing run that changes nothing; over config.json files, a
// Windows computer's folders and a PowerShell that answers by the text of each script.
#include "folders/stop_all.h"

#include <gtest/gtest.h>

#include "folders/folder_world.h"
#include "support/error_text.h"

namespace kestrelink::test {
namespace {

const std::string X = "0123456789abcdef", Y = "fedcba9876543210", NO_RECORD = "1111111111111111";
const Json T = {{"t", "07.03.2025 14:05"}};
const std::string PHOTO_PATH = "D:\\Общие\\O'Brien’s files";
const std::string YEAR = "Year's end ’24";

class StopAll : public ::testing::Test, public FolderWorld {
protected:
    // Two folders, the second one's path gone; two clients, one grant without a record, and
    // names and an account that hold both kinds of single quote.
    StopAll() {
        paths.folder(PHOTO_PATH);
        load(sharing());
    }
    static Json sharing() {
        return {{"panel_port", 8100},
                {"folders",
                 {{"Фото", folder(PHOTO_PATH, {{X, T}, {NO_RECORD, T}, {Y, T}})},
                  {YEAR, folder("E:\\Нет", {{Y, T}}, "change", "")}}},
                {"folder_clients", {{X, client("klc_0123456789", "БУХГАЛТЕРИЯ")}, {Y, client("klc_O'Brien’s", "")}}}};
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> list;
        for (const auto& r : log.records())
            list.push_back(std::string(level_name(r.level)) + " " + r.message);
        return list;
    }
};

TEST_F(StopAll, NothingSharedRunsTheFirewallRemovalAlone) {
    for (const bool purge : {false, true}) {
        SCOPED_TRACE(purge);
        load(Json{{"panel_port", 8100}});
        forget_file();
        const size_t before = runs();
        EXPECT_EQ(stop_all(*cfg, purge), 0);
        ASSERT_EQ(runs(), before + 1);
        EXPECT_EQ(scripts().back(), golden("firewall_off_script.txt"));
        EXPECT_TRUE(saved().is_null());
    }
}

// Shares removed, accounts disabled, the rule removed; the records stay for the service that
// comes back, and config.json is not touched.
TEST_F(StopAll, WithoutPurgeRunsTheGoldenScriptAndWritesNothing) {
    const std::string before = read_file(file());
    EXPECT_EQ(stop_all(*cfg), 0);
    EXPECT_EQ(scripts(), std::vector<std::string>{golden("stop_all_script.txt")});
    EXPECT_EQ(read_file(file()), before);
    EXPECT_EQ(live("folders"), sharing()["folders"]);
    EXPECT_EQ(live("folder_clients"), sharing()["folder_clients"]);
    EXPECT_TRUE(log.records().empty());
}

// The purge also takes the rights off (icacls only where the folder still exists), deletes the
// accounts and forgets every grant and client, while the folders stay configured.
TEST_F(StopAll, PurgeRunsTheGoldenScriptAndForgetsTheClients) {
    EXPECT_EQ(stop_all(*cfg, true), 0);
    EXPECT_EQ(scripts(), std::vector<std::string>{golden("purge_script.txt")});
    Json folders = sharing()["folders"];
    folders["Фото"]["grants"] = Json::object();
    folders[YEAR]["grants"] = Json::object();
    const Json file = saved();
    EXPECT_EQ(file["folders"], folders);
    EXPECT_EQ(file["folder_clients"], Json::object());
    EXPECT_EQ(file["panel_port"], 8100);
    EXPECT_EQ(live("folders"), folders);
    EXPECT_TRUE(log.records().empty());
}

// No client record: nothing to forget and nothing saved; grants that name no client stay.
TEST_F(StopAll, PurgeWithoutClientRecordsSavesNothing) {
    for (const Json& clients : {Json::object(), Json(nullptr), Json::array()}) {
        SCOPED_TRACE(clients.dump());
        Json data = sharing();
        data["folder_clients"] = clients;
        load(data);
        forget_file();
        EXPECT_EQ(stop_all(*cfg, true), 0);
        const std::string script = scripts().back();
        EXPECT_EQ(script.find("Revoke-SmbShareAccess"), std::string::npos);
        EXPECT_EQ(script.find("Remove-LocalUser"), std::string::npos);
        EXPECT_TRUE(saved().is_null());
        EXPECT_EQ(live("folders"), sharing()["folders"]);
    }
}

// Any failure of the run: the line, 1, and every record as it was, in memory and on disk.
TEST_F(StopAll, AFailingRunChangesNothing) {
    struct Case {
        const char* what;
        std::function<platform::RunResult(const FakeProcesses::Call&)> answer;
        std::string logged;
    } cases[] = {
        {"script error",
         [](const auto&) {
             return platform::RunResult{1, "", "Отказано в доступе.\r\n"};
         },
         "Отказано в доступе."},
        {"time-out",
         [](const auto&) -> platform::RunResult { throw TimeoutError("«powershell» не завершился за 180 с"); },
         "«powershell» не завершился за 180 с"},
        {"no PowerShell", [](const auto&) -> platform::RunResult { throw OsError(2, "нет powershell"); },
         "нет powershell"},
    };
    const std::string before = read_file(file());
    for (const auto& c : cases)
        for (const bool purge : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (purge ? ", purge" : ""));
            LogCapture mine;
            processes.answer = c.answer;
            EXPECT_EQ(stop_all(*cfg, purge), 1);
            ASSERT_EQ(mine.records().size(), 1u);
            EXPECT_EQ(mine.records()[0].level, Level::Error);
            EXPECT_EQ(mine.records()[0].message, "Папки при выключении раздачи: " + c.logged);
            EXPECT_EQ(read_file(file()), before);
            EXPECT_EQ(live("folders"), sharing()["folders"]);
            EXPECT_EQ(live("folder_clients"), sharing()["folder_clients"]);
        }
}

// What goes wrong outside the run reaches the caller: a record without its account before any
// run, a save that fails after it.
TEST_F(StopAll, ErrorsOutsideTheRunPassToTheCaller) {
    Json data = sharing();
    data["folder_clients"][Y].erase("account");
    load(data);
    EXPECT_EQ(error_text<LookupError>([&] { stop_all(*cfg); }), "'account'");
    EXPECT_EQ(runs(), 0u);

    load(sharing());
    forget_file();
    std::filesystem::create_directories(file());  // a folder where config.json belongs
    EXPECT_THROW(stop_all(*cfg, true), OsError);
    EXPECT_EQ(runs(), 1u);
}

}  // namespace
}  // namespace kestrelink::test
