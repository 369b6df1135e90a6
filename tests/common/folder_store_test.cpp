// The folder records in the configuration: typed copies out, changes written into the stored
// records in place, so what a user added by hand, and the order of the keys, stay.
#include "common/folder_store.h"

#include <gtest/gtest.h>

#include "common/config.h"
#include "support/temp_dir.h"

namespace kestrelink::test {
namespace {

// Runs a FolderStore over a Config whose JSON is filled by hand, then compares both what the store
// returns and the exact text left in cfg.data. Each test starts from the same mix of full records,
// sparse records and values that are no object at all. The test and the store work on the same
// cfg, so a test may edit cfg.data between calls and the next call must see it. Comparing dumps
// checks key order and keys unknown to the store as well as values.
class FolderStoreTest : public ::testing::Test {
protected:
    FolderStoreTest() : cfg((tmp / "config.json").string()), store(cfg) {
        cfg.data["folders"] = json_parse(
            R"({"Фото": {"path": "D:\\Фото", "note": "моя", "rights": "read", "code": "", "grants": )"
            R"({"0123456789abcdef": {"t": "07.03.2025 14:05"}}}, "Старая": {"path": "E:\\Старая"}, "Пустая": 5})");
        cfg.data["folder_clients"] = json_parse(
            R"({"0123456789abcdef": {"account": "klc_0123456789", "pc": "x", "host": "Ноутбук"}, "abc": {}, "def": "?"})");
    }

    std::string stored(const char* key) const { return json_dump(cfg.data[key]); }

    // Built in this order and destroyed in reverse: cfg takes its path from tmp and store takes
    // cfg, so tmp must stay first and store last.
    TempDir tmp;
    Config cfg;
    FolderStore store;
};

TEST_F(FolderStoreTest, CopiesListEverythingAndLookUpOnlyRecords) {
    const StoredFolders folders = store.folders();
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0].second.rights, "read");
    // "Старая" stores no rights, so "change" here is the reader's fallback.
    EXPECT_EQ(folders[1].second.rights, "change");
    // The number 5 still takes its place in the list, read as default settings.
    EXPECT_EQ(folders[2].second, FolderSettings{});
    EXPECT_EQ(store.folder("Старая")->path, "E:\\Старая");
    EXPECT_FALSE(store.folder("старая").has_value());

    const StoredClients clients = store.clients();
    ASSERT_EQ(clients.size(), 3u);
    EXPECT_TRUE(find_client(clients, "0123456789abcdef"));
    // An empty record and one that is no object list, yet are no record of a client.
    EXPECT_FALSE(find_client(clients, "abc"));
    EXPECT_FALSE(find_client(clients, "def"));
    EXPECT_FALSE(store.client("abc").has_value());
    EXPECT_EQ(store.client("0123456789abcdef")->host, "Ноутбук");
    EXPECT_TRUE(store.any_folder());

    // A "folders" value that is no object counts as having no folders, and reading it does not
    // throw.
    cfg.data["folders"] = Json::array();
    EXPECT_TRUE(store.folders().empty());
    EXPECT_FALSE(store.any_folder());
}

TEST_F(FolderStoreTest, ChangesKeepWhatTheyDoNotName) {
    // Members left unset are not written: "Старая" gains final_path and code after its path, but
    // no "rights", although reading it gives "change".
    store.change("Старая", {.final_path = "E:\\Старая", .code = "1111-2222"});
    store.change("Фото", {.rights = "change"});
    // Taking the last grant leaves an empty "grants" object in the record; the key itself stays.
    store.drop_grant("Фото", "0123456789abcdef");
    store.drop_grant("Пустая", "0123456789abcdef");  // no record to take it from: nothing
    store.drop_grant("Нет", "0123456789abcdef");
    store.drop_folder("Пустая");
    EXPECT_EQ(stored("folders"),
              R"({"Фото": {"path": "D:\\Фото", "note": "моя", "rights": "change", "code": "", "grants": {}}, )"
              R"("Старая": {"path": "E:\\Старая", "final_path": "E:\\Старая", "code": "1111-2222"}})");
    // A new record gets "code" and "grants" even when they are empty, unlike a change to a stored
    // one.
    store.put_folder("Новая", {.path = "F:\\", .rights = "read", .created = "01.03.2025 10:00", .final_path = "F:\\"});
    EXPECT_EQ(json_dump(cfg.data["folders"]["Новая"]),
              R"({"path": "F:\\", "rights": "read", "code": "", "created": "01.03.2025 10:00", "grants": {}, )"
              R"("final_path": "F:\\"})");
}

TEST_F(FolderStoreTest, AdmissionMakesOrRefreshesTheRecordAndKeepsTheFirstGrant) {
    // False because "Фото" already grants this client. The client's record is still refreshed with
    // host, ip and seen, while its stored account wins over "klc_other".
    EXPECT_FALSE(store.admit("Фото", "0123456789abcdef", "klc_other", "Ноут", "10.0.0.8", "09.03.2025 08:00"));
    EXPECT_TRUE(store.admit("Старая", "abc", "klc_abc", "ПК", "10.0.0.9", "09.03.2025 08:01"));
    EXPECT_EQ(stored("folder_clients"),
              R"({"0123456789abcdef": {"account": "klc_0123456789", "pc": "x", "host": "Ноут", "ip": "10.0.0.8", )"
              R"("seen": "09.03.2025 08:00"}, "abc": {"account": "klc_abc", "host": "ПК", "ip": "10.0.0.9", )"
              R"("seen": "09.03.2025 08:01"}, "def": "?"})");
    // The grant keeps its first time, 07.03.2025, not the 09.03.2025 of the repeated admission.
    EXPECT_EQ(json_dump(cfg.data["folders"]["Фото"]["grants"]), R"({"0123456789abcdef": {"t": "07.03.2025 14:05"}})");
    EXPECT_EQ(json_dump(cfg.data["folders"]["Старая"]["grants"]), R"({"abc": {"t": "09.03.2025 08:01"}})");

    store.drop_client("def");
    store.drop_all_access();
    EXPECT_EQ(stored("folder_clients"), "{}");
    EXPECT_EQ(cfg.data["folders"]["Фото"]["grants"], Json::object());
    EXPECT_EQ(cfg.data["folders"]["Пустая"], 5);
}

TEST_F(FolderStoreTest, PreparingAddsTheMapsAndPlacesOnlyRecordsWithoutAPlace) {
    cfg.data.erase("folder_clients");
    cfg.data["folders"]["Места"] = {{"path", "G:\\"}, {"final_path", "G:\\Там"}};
    cfg.data["folders"]["Без пути"] = {{"path", ""}};
    std::vector<std::string> asked;
    // True because something was added: the missing client map and two places. The callback is
    // asked just for records with a non-empty path and no final_path, so "Места", "Без пути" and
    // the number 5 are passed over.
    EXPECT_TRUE(store.prepare([&](const std::string& path) {
        asked.push_back(path);
        return path + "!";
    }));
    EXPECT_EQ(asked, (std::vector<std::string>{"D:\\Фото", "E:\\Старая"}));
    EXPECT_EQ(cfg.data["folders"]["Старая"]["final_path"], "E:\\Старая!");
    EXPECT_EQ(cfg.data["folders"]["Места"]["final_path"], "G:\\Там");
    EXPECT_EQ(cfg.data["folder_clients"], Json::object());
    // With nothing left to add, a second run reports no change; the throwing callback proves that
    // no path is asked for again.
    EXPECT_FALSE(store.prepare([](const std::string&) -> std::string { throw std::logic_error("asked again"); }));
}

}  // namespace
}  // namespace kestrelink::test
