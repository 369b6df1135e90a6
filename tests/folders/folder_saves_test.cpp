// The folder operations on a config.json that cannot be written anew: every change of the records
// counts only once saved, so the records in memory and the file stay as they were, no line tells
// of the change, the next change that is saved carries none of it, and what was done in Windows
// for it is left as each operation says; over config.json files, a Windows computer's folders and
// a PowerShell that answers by the text of each script.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "folders/folder_world.h"
#include "folders/folders_probe.h"
#include "folders/stop_all.h"
#include "support/blocked_file.h"

namespace kestrelink::test {
namespace {

const std::string X = "0123456789abcdef", Y = "fedcba9876543210";
const Json T = {{"t", "07.03.2025 14:05"}};
const std::string KEY = "Zq3xV9mT_2kLp8RfYw4NcHs6Ju1BdEa7";

class FolderSaves : public ::testing::Test, public FolderWorld {
protected:
    FolderSaves() {
        for (const char* p : {"D:\\Фото", "E:\\Архив", "D:\\Новая"})
            paths.folder(p);
    }

    // X on both folders, Y on Фото only.
    static Json sharing() {
        return {{"folders", {{"Фото", folder("D:\\Фото", {{X, T}, {Y, T}})}, {"Архив", folder("E:\\Архив", {{X, T}})}}},
                {"folder_clients", {{X, client("klc_0123456789", "БУХГАЛТЕРИЯ")}, {Y, client("klc_fedcba9876", "")}}}};
    }
};

TEST_F(FolderSaves, AChangeThatCannotBeSavedChangesNoRecord) {
    struct Case {
        const char* what;
        std::function<void(Folders&)> change;
        std::string untold;  // a piece of the line that would tell of the change
        bool raises = true;
        // What the operation leaves in Windows; the scripts and rights since it began.
        std::function<void(const std::vector<std::string>&, const std::vector<FakeFolderRights::Grant>&)> windows{};
    };
    const Case cases[] = {
        {"opening a folder", [&](Folders& f) { f.add("D:\\Новая", "", "read", true, &admin); }, "открыта в сеть", true,
         // The share made for it is taken down again.
         [](const std::vector<std::string>& run, const auto&) {
             ASSERT_FALSE(run.empty());
             EXPECT_EQ(run.back(), Folders::_ps_unshare("Новая"));
         }},
        {"a new code",
         [&](Folders& f) {
             f.update("Фото", {{"new_code", true}}, &admin);
         },
         "новый код доступа"},
        {"new rights",
         [&](Folders& f) {
             f.update("Фото", {{"rights", "change"}}, &admin);
         },
         "чтение и запись", true,
         // Given and then given back as the record keeps them, share and folder alike.
         [](const std::vector<std::string>& run, const std::vector<FakeFolderRights::Grant>& grants) {
             ASSERT_EQ(run.size(), 2u);
             EXPECT_NE(run[0].find("-AccessRight Change"), std::string::npos);
             EXPECT_NE(run[1].find("-AccessRight Read"), std::string::npos);
             EXPECT_EQ(run[1].find("-AccessRight Change"), std::string::npos);
             ASSERT_FALSE(grants.empty());
             for (const auto& g : grants)
                 EXPECT_EQ(g.place, "D:\\Фото");
             EXPECT_FALSE(grants.back().modify);
         }},
        {"a connect",
         [&](Folders& f) {
             f.connect("10.0.0.9",
                       {{"share", "Фото"}, {"client_key", KEY}, {"client_host", "PC-9"}, {"code", "1234-5678"}});
         },
         "подключил"},
        {"a client's giving back", [&](Folders& f) { f.give_back("Фото", Y); }, "отключ"},
        {"the owner's taking a client off", [&](Folders& f) { f.revoke("Фото", X, &admin); }, "отключён"},
        {"closing a folder", [&](Folders& f) { f.remove("Архив", &admin); }, "убрана из сети"},
        // The pass goes on: the folder's state tells of the failure.
        {"a pass that finds an account gone", [&](Folders& f) { f.reconcile(); }, "учётной записи", false},
        {"the purge", [&](Folders&) { stop_all(*cfg, true); }, ""},
    };
    when("$p='D:\\Фото'", {.out = "MISSING:" + Y + "\r\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(sharing());
        const std::string before = read_file(file());
        const Json folders = live("folders"), clients = live("folder_clients");
        const size_t runs_before = runs(), grants_before = rights.grants().size(), lines_before = log.records().size();
        {
            const BlockedFile refused(file().string() + ".tmp");  // the save cannot write its temporary file
            if (c.raises) {
                EXPECT_THROW(c.change(*f), OsError);
            } else {
                c.change(*f);
            }
        }
        EXPECT_EQ(live("folders"), folders);
        EXPECT_EQ(live("folder_clients"), clients);
        EXPECT_EQ(read_file(file()), before);
        const auto records = log.records();
        for (size_t i = lines_before; i < records.size() && !c.untold.empty(); ++i)
            EXPECT_EQ(records[i].message.find(c.untold), std::string::npos) << records[i].message;
        if (c.windows) {
            const std::vector<std::string> run = scripts();
            const std::vector<FakeFolderRights::Grant> grants = rights.grants();
            c.windows(
                std::vector<std::string>(run.begin() + static_cast<long>(runs_before), run.end()),
                std::vector<FakeFolderRights::Grant>(grants.begin() + static_cast<long>(grants_before), grants.end()));
        }

        // The next change that is saved carries none of it.
        f->update("Архив", {{"use_code", false}}, &admin);
        Json expect = sharing();
        expect["folders"]["Архив"]["code"] = "";
        EXPECT_EQ(saved()["folders"], expect["folders"]);
        EXPECT_EQ(saved()["folder_clients"], expect["folder_clients"]);
    }
}

// The place a record written before records kept theirs takes: when it cannot be saved it is not
// kept, the work on the folder held goes on, and the place is taken and saved at a later hold.
TEST_F(FolderSaves, APlaceThatCannotBeSavedIsTakenAgainLater) {
    Json old = sharing();
    old["folders"]["Архив"].erase("final_path");
    write_file(file(), json_dump(old, {.indent = 2}));
    const std::string before = read_file(file());
    {
        const BlockedFile refused(file().string() + ".tmp");
        cfg = std::make_unique<Config>(file().string());
        f = std::make_unique<Folders>(*cfg);
        EXPECT_TRUE(log.has(Level::Error, "Папки: "));
        f->reconcile();
        EXPECT_TRUE(log.has(Level::Error, "Папка «Архив»: место папки не сохранено: "));
    }
    EXPECT_FALSE(live("folders")["Архив"].contains("final_path"));
    EXPECT_EQ(read_file(file()), before);
    EXPECT_EQ(FoldersProbe(*f).state().get("Архив"), "");
    const auto grants = rights.grants();
    EXPECT_NE(
        std::find(grants.begin(), grants.end(), FakeFolderRights::Grant{"E:\\Архив", "PC-1\\klc_0123456789", false}),
        grants.end());

    f->reconcile();
    EXPECT_EQ(live("folders")["Архив"]["final_path"], "E:\\Архив");
    EXPECT_EQ(saved()["folders"]["Архив"]["final_path"], "E:\\Архив");
}

}  // namespace
}  // namespace kestrelink::test
