// A folder a role holds is reached through its handle alone: every file call on a name in it
// acts on the folder held, whatever the folder's path text names by now; and the folder a role
// secured keeps its name while it is held, while another role still opens and uses it.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/folder_handle.h"
#include "platform/log_file.h"
#include "platform/read_back_file.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/file_replace.h"
#include "util/held_folder.h"
#include "util/system_file.h"
#include "util/win32/win_handle.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;

// Every file below `folder` with its bytes ("name/" for a folder).
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = utf8_of(fs::relative(e.path(), folder));
        if (e.is_directory())
            out[name + "/"] = "";
        else
            out[name] = test::read_file(e.path());
    }
    return out;
}

WinHandle open_folder(const fs::path& folder) {
    return WinHandle(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The held folder is registered under the path text of another folder, the decoy, which holds
// files of the same names: a call that went by the name would read or change the decoy. Each
// call through that path text acts on the held folder, and the decoy stays as it was.
TEST(HeldFolderWin32, EveryFileCallOnANameInAHeldFolderReachesItThroughItsHandle) {
    const std::map<std::string, std::string> before = {{"old.txt", "held"}, {"config.json", "{\"a\": 1}"}};
    struct Case {
        const char* what;
        std::function<void(const std::string& named)> call;  // `named`: the decoy's path text
        std::map<std::string, std::string> after;            // the held folder's files then
    };
    const auto with = [&](std::map<std::string, std::string> changes) {
        std::map<std::string, std::string> out = before;
        for (auto& [name, bytes] : changes) {
            if (bytes == "-")
                out.erase(name);
            else
                out[name] = bytes;
        }
        return out;
    };
    const Case cases[] = {
        {"read_file", [](const std::string& d) { EXPECT_EQ(read_file(d + "\\old.txt"), "held"); }, before},
        {"read_own_file", [](const std::string& d) { EXPECT_EQ(read_own_file(d + "\\old.txt"), "held"); }, before},
        {"open_own_measured",
         [](const std::string& d) {
             const auto own = open_own_measured(d + "\\old.txt");
             ASSERT_TRUE(own.has_value());
             EXPECT_EQ(own->size, 4u);
         },
         before},
        {"tail_file", [](const std::string& d) { EXPECT_EQ(tail_file(d + "\\old.txt", 5), "held"); }, before},
        {"file_facts",
         [](const std::string& d) {
             const auto facts = file_facts(d + "\\old.txt");
             ASSERT_TRUE(facts.has_value());
             EXPECT_EQ(facts->size, 4u);
             EXPECT_FALSE(file_facts(d + "\\decoy-only.txt").has_value());
         },
         before},
        {"write_file_atomic", [](const std::string& d) { write_file_atomic(d + "\\config.json", "new"); },
         with({{"config.json", "new"}})},
        {"write_file_atomic, owner only, a temporary of a fixed name",
         [](const std::string& d) {
             write_file_atomic(d + "\\config.json", "secret",
                               {.temporary = d + "\\config.json.tmp", .owner_only = true});
         },
         with({{"config.json", "secret"}})},
        {"keep_bad_copy", [](const std::string& d) { EXPECT_FALSE(keep_bad_copy(d + "\\config.json").has_value()); },
         with({{"config.json.bad", "{\"a\": 1}"}})},
        {"append_file", [](const std::string& d) { append_file(d + "\\old.txt", "+more"); },
         with({{"old.txt", "held+more"}})},
        {"open_file to write",
         [](const std::string& d) {
             File f = open_file(d + "\\old.txt", OpenMode::write);
             std::fputs("w", f.get());
         },
         with({{"old.txt", "w"}})},
        {"SystemFile, a new file",
         [](const std::string& d) {
             SystemFile f = SystemFile::open(d + "\\new.txt", OpenMode::create_new);
             f.write("made");
             f.finish();
         },
         with({{"new.txt", "made"}})},
        {"replace_file", [](const std::string& d) { EXPECT_TRUE(replace_file(d + "\\old.txt", d + "\\moved.txt")); },
         with({{"old.txt", "-"}, {"moved.txt", "held"}})},
        {"replace_file onto a file held open",
         [](const std::string& d) {
             // Open as a reader of the log keeps it, sharing deletion: Wine refuses a rename onto it,
             // and the replacement moves it aside first.
             const File open = open_file(d + "\\config.json", OpenMode::read);
             replace_file_or_throw(d + "\\old.txt", d + "\\config.json");
         },
         with({{"old.txt", "-"}, {"config.json", "held"}})},
        {"make_folders", [](const std::string& d) { make_folders(d + "\\sub"); }, with({{"sub/", ""}})},
        {"remove_file", [](const std::string& d) { remove_file(d + "\\old.txt"); }, with({{"old.txt", "-"}})},
        {"copy_file", [](const std::string& d) { copy_file(d + "\\old.txt", d + "\\copy.txt"); },
         with({{"copy.txt", "held"}})},
        {"list_folder",
         [](const std::string& d) {
             std::set<std::string> names;
             for (const FolderEntry& e : list_folder(d))
                 names.insert(e.name);
             EXPECT_EQ(names, (std::set<std::string>{"config.json", "old.txt"}));
         },
         before},
        {"the log file", [](const std::string& d) { platform::open_log_file(d + "\\kestrelink.log")->emit("record"); },
         with({{"kestrelink.log", "record\r\n"}, {"kestrelink.log.lock", ""}})},
        {"a file read back",
         [](const std::string& d) {
             platform::ReadBackFile f =
                 platform::ReadBackFile::open(d + "\\old.txt", platform::ReadBackFile::Use::read);
             char bytes[8] = {};
             EXPECT_EQ(f.read_at(1, bytes, sizeof bytes), 3u);
             EXPECT_EQ(std::string(bytes, 3), "eld");
         },
         before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir tmp;
        const fs::path held = tmp / "held", decoy = tmp / "decoy";
        for (const auto& [name, bytes] : before) {
            test::write_file(held / name, bytes);
            test::write_file(decoy / name, "decoy's " + bytes);
        }
        test::write_file(decoy / "decoy-only.txt", "decoy's");
        const std::map<std::string, std::string> decoy_before = contents(decoy);
        const WinHandle handle = open_folder(held);
        ASSERT_TRUE(handle.valid());
        {
            const HeldFolder registered = hold_folder(utf8_of(decoy), handle.get());
            c.call(utf8_of(decoy));
        }
        EXPECT_EQ(contents(held), c.after);
        EXPECT_EQ(contents(decoy), decoy_before);
    }
}

// A folder of the program's own, secured by one role, cannot be renamed or removed while that
// role holds it, and another role opens, judges and writes into it all the same; once it is no
// longer held, it moves again.
TEST(HeldFolderWin32, AFolderOfTheProgramsOwnKeepsItsNameWhileHeld) {
    test::TempDir tmp;
    const fs::path data = tmp / "data", moved = tmp / "moved";
    {
        const platform::FolderHandle first = platform::FolderHandle::own(utf8_of(data), platform::NotOwn::refuse);
        EXPECT_FALSE(MoveFileExW(data.c_str(), moved.c_str(), 0));
        EXPECT_FALSE(RemoveDirectoryW(data.c_str()));
        {
            const platform::FolderHandle second = platform::FolderHandle::own(utf8_of(data), platform::NotOwn::refuse);
            platform::NewFile f = second.create_file("config.json");
            f.write("{}");
            f.close();
        }
        EXPECT_EQ(test::read_file(data / "config.json"), "{}");
        EXPECT_FALSE(fs::exists(moved));
    }
    EXPECT_TRUE(MoveFileExW(data.c_str(), moved.c_str(), 0)) << GetLastError();
    EXPECT_EQ(test::read_file(moved / "config.json"), "{}");
}

}  // namespace
}  // namespace kestrelink
