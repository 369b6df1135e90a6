// A folder a role holds is reached through its handle alone: every call of the folder object acts
// on the folder held, whatever the folder's path text names by now; and the folder a role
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
#include "util/own_folder.h"
#include "util/system_file.h"
#include "util/win32/win_handle.h"
#include "util/zip.h"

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

// The folder object holds one folder and carries the path text of another, the decoy, which holds
// files of the same names: a call that went by the text would read or change the decoy. Each call
// acts on the held folder, and the decoy stays as it was.
TEST(HeldFolderWin32, EveryFileCallOfTheFolderObjectReachesTheFolderThroughItsHandle) {
    const std::map<std::string, std::string> before = {{"old.txt", "held"}, {"config.json", "{\"a\": 1}"}};
    struct Case {
        const char* what;
        std::function<void(const OwnFolder& d)> call;
        std::map<std::string, std::string> after;  // the held folder's files then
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
        {"read_own", [](const OwnFolder& d) { EXPECT_EQ(d.read_own("old.txt"), "held"); }, before},
        {"open_own_measured",
         [](const OwnFolder& d) {
             const auto own = d.open_own_measured("old.txt");
             ASSERT_TRUE(own.has_value());
             EXPECT_EQ(own->size, 4u);
         },
         before},
        {"tail_file", [](const OwnFolder& d) { EXPECT_EQ(d.tail_file("old.txt", 5), "held"); }, before},
        {"file_facts",
         [](const OwnFolder& d) {
             const auto facts = d.file_facts("old.txt");
             ASSERT_TRUE(facts.has_value());
             EXPECT_EQ(facts->size, 4u);
             EXPECT_FALSE(d.exists("decoy-only.txt"));
         },
         before},
        {"write_file_atomic", [](const OwnFolder& d) { d.write_file_atomic("config.json", "new"); },
         with({{"config.json", "new"}})},
        {"write_file_atomic, owner only, a temporary of a fixed name",
         [](const OwnFolder& d) {
             d.write_file_atomic("config.json", "secret", {.temporary = "config.json.tmp", .owner_only = true});
         },
         with({{"config.json", "secret"}})},
        {"keep_bad_copy", [](const OwnFolder& d) { EXPECT_FALSE(d.keep_bad_copy("config.json").has_value()); },
         with({{"config.json.bad", "{\"a\": 1}"}})},
        {"append_file", [](const OwnFolder& d) { d.append_file("old.txt", "+more"); },
         with({{"old.txt", "held+more"}})},
        {"open to write",
         [](const OwnFolder& d) {
             File f = d.open_stream("old.txt", OpenMode::write);
             std::fputs("w", f.get());
         },
         with({{"old.txt", "w"}})},
        {"SystemFile, a new file",
         [](const OwnFolder& d) {
             SystemFile f = d.open("new.txt", OpenMode::create_new);
             f.write("made");
             f.finish();
         },
         with({{"new.txt", "made"}})},
        {"replace", [](const OwnFolder& d) { EXPECT_TRUE(d.replace("old.txt", "moved.txt")); },
         with({{"old.txt", "-"}, {"moved.txt", "held"}})},
        {"replace onto a file held open",
         [](const OwnFolder& d) {
             // Open as a reader of the log keeps it, sharing deletion: Wine refuses a rename onto it,
             // and the replacement moves it aside first.
             const File open = d.open_stream("config.json", OpenMode::read);
             d.replace_or_throw("old.txt", "config.json");
         },
         with({{"old.txt", "-"}, {"config.json", "held"}})},
        {"made_folder", [](const OwnFolder& d) { d.made_folder("sub"); }, with({{"sub/", ""}})},
        {"a file one folder deeper",
         [](const OwnFolder& d) { d.made_folder("sub").write_file_atomic("x.txt", "deep"); },
         with({{"sub/", ""}, {"sub\\x.txt", "deep"}})},
        {"remove_file", [](const OwnFolder& d) { d.remove_file("old.txt"); }, with({{"old.txt", "-"}})},
        {"list",
         [](const OwnFolder& d) {
             std::set<std::string> names;
             for (const FolderEntry& e : d.list())
                 names.insert(e.name);
             EXPECT_EQ(names, (std::set<std::string>{"config.json", "old.txt"}));
         },
         before},
        {"write_zip", [&](const OwnFolder& d) { write_zip(d, "x.zip", {}, "драйвер"); },
         with({{"x.zip",
                std::string("PK\x05\x06", 4) + std::string(16, '\0') + "\x0e" + std::string(1, '\0') + "драйвер"}})},
        {"the log file", [](const OwnFolder& d) { platform::open_log_file(d, "kestrelink.log")->emit("record"); },
         with({{"kestrelink.log", "record\r\n"}, {"kestrelink.log.lock", ""}})},
        {"a file read back",
         [](const OwnFolder& d) {
             platform::ReadBackFile f =
                 platform::ReadBackFile::open(d.place("old.txt"), platform::ReadBackFile::Use::read);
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
        WinHandle handle = open_folder(held);
        ASSERT_TRUE(handle.valid());
        {
            const OwnFolder folder(handle.release(), utf8_of(decoy));
            c.call(folder);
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
