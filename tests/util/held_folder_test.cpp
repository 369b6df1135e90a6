// A folder a role holds is reached through its handle by every file call, never through its name:
// once an administrator removed or renamed it under the running role, a user may put a link to
// another folder, or a folder of their own, at that name. Each call then still acts on the held
// folder, and nothing happens in what stands at the name; with the held folder gone, each fails
// as for a missing folder, and nothing appears anywhere else. The whole service:
// tests/e2e/held_data_folder_test.cpp.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/outsiders.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/file_replace.h"
#include "util/held_folder.h"
#include "util/zip.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// What the held folder holds, and what stands at its name once it left it: the same names with
// other bytes, so that a call that went there shows.
const std::map<std::string, std::string> HELD = {{"kestrelink.log", "первая\r\nвторая\r\n"}, {"old", "старое"}};
const std::map<std::string, std::string> STANDING = {
    {"kestrelink.log", "чужой журнал\r\n"}, {"old", "чужое старое"}, {"config.json", "{\"чужие\": 1}"}};

// Every entry below `folder`, a folder as "name/", a file with its bytes, read by path: the
// program's own reads would go through the held folder.
std::map<std::string, std::string> tree_of(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(e.path(), folder).string();
        if (e.is_directory()) {
            out[name + "/"] = "";
            continue;
        }
        std::ifstream in(e.path(), std::ios::binary);
        out[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

// One file call on names in the folder whose path text is `data`, and what it answered as text.
// Bytes a row does not pin down (an archive's): the entry is there, whatever it holds.
const std::string ANY_BYTES = "\x01";

struct Operation {
    const char* name;
    std::function<std::string(const std::string& data)> act;
    std::string answers;  // while the held folder is there
    // What the held folder holds afterwards that it did not hold before, an entry as tree_of
    // names it (empty bytes: gone; ANY_BYTES: there); none for a call that only reads.
    std::map<std::string, std::string> leaves;
    // With the held folder removed: the errno value of the failure, or 0 where the call answers
    // `gone_answers` instead, as it does for nothing at the name.
    int gone_error;
    std::string gone_answers;
};

std::string in(const std::string& data, const std::string& name) {
    return data + "/" + name;
}

const Operation OPERATIONS[] = {
    {"OpenReadOwn",
     [](const std::string& d) { return read_own_file(in(d, "kestrelink.log")); },
     "первая\r\nвторая\r\n",
     {},
     ENOENT,
     ""},
    {"WriteFileAtomic",
     [](const std::string& d) {
         write_file_atomic(in(d, "config.json"), "{}");
         return std::string();
     },
     "",
     {{"config.json", "{}"}},
     ENOENT,
     ""},
    {"WriteFileAtomicThroughAFixedTemporary",
     [](const std::string& d) {
         write_file_atomic(in(d, "config.json"), "{}", {.temporary = in(d, "config.json.tmp")});
         return std::string();
     },
     "",
     {{"config.json", "{}"}},
     ENOENT,
     ""},
    {"AppendFile",
     [](const std::string& d) {
         append_file(in(d, "kestrelink.log"), "третья\r\n");
         return std::string();
     },
     "",
     {{"kestrelink.log", "первая\r\nвторая\r\nтретья\r\n"}},
     ENOENT,
     ""},
    {"TailFile", [](const std::string& d) { return tail_file(in(d, "kestrelink.log"), 1); }, "вторая", {}, 0, ""},
    {"FileFacts",
     [](const std::string& d) {
         const std::optional<FileFacts> facts = file_facts(in(d, "old"));
         return facts ? std::to_string(facts->size) : std::string("ничего");
     },
     std::to_string(std::string("старое").size()),
     {},
     0,
     "ничего"},
    {"Remove",
     [](const std::string& d) {
         remove_file(in(d, "old"));
         return std::string();
     },
     "",
     {{"old", ""}},
     0,
     ""},
    {"Rename",
     [](const std::string& d) {
         replace_file_or_throw(in(d, "old"), in(d, "new"));
         return std::string();
     },
     "",
     {{"old", ""}, {"new", "старое"}},
     ENOENT,
     ""},
    {"MakeParentFolder",
     [](const std::string& d) {
         make_parent_folder(in(in(d, "драйверы"), "x.zip"));
         return std::string();
     },
     "",
     {{"драйверы/", ""}},
     ENOENT,
     ""},
    {"WriteZip",
     [](const std::string& d) {
         write_zip(in(d, "x.zip"), {{"a.txt", in(d, "old")}}, "драйвер");
         return ZipReader(open_file(in(d, "x.zip"), OpenMode::read_own).release(), "x.zip").comment();
     },
     "драйвер",
     {{"x.zip", ANY_BYTES}},
     ENOENT,
     ""},
    {"ListFolder",
     [](const std::string& d) {
         std::vector<std::string> names;
         for (const FolderEntry& e : list_folder(d))
             names.push_back(e.name);
         std::sort(names.begin(), names.end());
         std::string out;
         for (const std::string& n : names)
             out += n + ";";
         return out;
     },
     "kestrelink.log;old;",
     {},
     ENOENT,
     ""},
};

// What stands at the held folder's name once it left it.
enum class Standing {
    link_to_another_folder,
    another_folder,
};

struct Row {
    Operation op;
    Standing standing;
};

std::vector<Row> rows() {
    std::vector<Row> out;
    for (const Operation& op : OPERATIONS)
        for (Standing s : {Standing::link_to_another_folder, Standing::another_folder})
            out.push_back({op, s});
    return out;
}

std::string row_name(const ::testing::TestParamInfo<Row>& row) {
    return std::string(row.param.op.name) +
           (row.param.standing == Standing::link_to_another_folder ? "_LinkAtTheName" : "_FolderAtTheName");
}

// A folder `data` held, then renamed to `away`, and at its name what the row says. Registered
// last: the test's own writes go by path.
class HeldFolderCalls : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        fs::create_directory(data_);
        for (const auto& [name, bytes] : HELD)
            test::write_file(data_ / name, bytes);
        fd_ = ::open(data_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd_, 0);
        fs::rename(data_, away_);
        fs::create_directory(other_);
        for (const auto& [name, bytes] : STANDING)
            test::write_file(other_ / name, bytes);
        if (GetParam().standing == Standing::link_to_another_folder)
            fs::create_directory_symlink(other_, data_);
        else
            fs::rename(other_, data_);
        held_ = hold_folder(utf8_of(data_), fd_);
    }

    void TearDown() override {
        held_ = HeldFolder();
        if (fd_ >= 0) ::close(fd_);
    }

    // What stands at the name: the folder a link there leads to, or the folder itself.
    fs::path standing() const { return GetParam().standing == Standing::another_folder ? data_ : other_; }

    TempDir tmp_;
    const fs::path data_ = tmp_ / "Kestrelink";
    const fs::path away_ = tmp_ / "удалённая";
    const fs::path other_ = tmp_ / "чужая";
    int fd_ = -1;
    HeldFolder held_;
};

TEST_P(HeldFolderCalls, ActOnTheHeldFolderNeverOnWhatStandsAtItsName) {
    const Operation& op = GetParam().op;
    std::map<std::string, std::string> expected = tree_of(away_);
    for (const auto& [name, bytes] : op.leaves) {
        if (bytes.empty() && !name.ends_with("/"))
            expected.erase(name);
        else
            expected[name] = bytes;
    }
    const std::map<std::string, std::string> standing_before = tree_of(standing());

    EXPECT_EQ(op.act(utf8_of(data_)), op.answers);

    std::map<std::string, std::string> held = tree_of(away_);
    for (const auto& [name, bytes] : expected)
        if (bytes == ANY_BYTES && held.contains(name)) held[name] = ANY_BYTES;
    EXPECT_EQ(held, expected) << "the held folder";
    EXPECT_EQ(tree_of(standing()), standing_before) << "what stands at the held folder's name";
    std::set<std::string> beside = {"Kestrelink", "удалённая"};
    if (GetParam().standing == Standing::link_to_another_folder) beside.insert("чужая");
    EXPECT_EQ(test::names_in(tmp_.path()), beside) << "nothing new beside them";
}

TEST_P(HeldFolderCalls, FailAsForAMissingFolderOnceTheHeldFolderIsGone) {
    const Operation& op = GetParam().op;
    fs::remove_all(away_);
    const std::map<std::string, std::string> before = tree_of(tmp_.path());

    try {
        EXPECT_EQ(op.act(utf8_of(data_)), op.gone_answers);
        EXPECT_EQ(op.gone_error, 0) << "answered instead of failing";
    } catch (const OsError& e) {
        EXPECT_EQ(e.code, op.gone_error) << e.what();
        EXPECT_NE(std::string(e.what()).find(utf8_of(data_)), std::string::npos) << e.what();
    }

    EXPECT_EQ(tree_of(tmp_.path()), before) << "nothing appears anywhere";
}

INSTANTIATE_TEST_SUITE_P(Each, HeldFolderCalls, ::testing::ValuesIn(rows()), row_name);

// A folder is held under its path text as its handle reached it: a relative data folder "data"
// is "./data" there. Every text the program names it by finds it; any other text, no folder.
TEST(HeldFolderNames, ARelativeFolderIsFoundByTheTextsThatNameIt) {
    const HeldFolder held = hold_folder("./Kestrelink", 7);
    for (const char* path : {"Kestrelink/config.json", "./Kestrelink/config.json", "Kestrelink//config.json"}) {
        SCOPED_TRACE(path);
        const std::optional<HeldName> found = held_name(path);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->folder, 7);
        EXPECT_EQ(found->name, "config.json");
    }
    for (const char* path : {"Kestrelink/./config.json", "other/Kestrelink/config.json", "Kestrelink", "config.json"})
        EXPECT_FALSE(held_name(path)) << path;
    EXPECT_TRUE(is_held_folder("Kestrelink/"));
}

// A file of root's counts as the program's own only for a read that no held folder reaches (the
// window reading the service's log as a user): in a folder the role holds, one of root's at a
// name was moved there by someone else.
TEST(HeldFolderReads, AFileOfRootsInAHeldFolderIsNotTheOwnOfAnotherUsersRole) {
    if (const auto why = test::cannot_read_as_nobody()) GTEST_SKIP() << *why;
    TempDir tmp;
    fs::permissions(tmp.path(), fs::perms::all, fs::perm_options::replace);
    const fs::path folder = tmp / "Kestrelink";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all, fs::perm_options::replace);
    test::write_file(folder / "kestrelink.log", "корневая\r\n");
    fs::permissions(folder / "kestrelink.log", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read,
                    fs::perm_options::replace);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const HeldFolder held = hold_folder(utf8_of(folder), fd);
    const std::string through_held = utf8_of(folder / "kestrelink.log");
    const std::string by_another_text = utf8_of(folder) + "/./kestrelink.log";

    // 3: the held read was not refused as another's file; 4: the read by path was refused.
    const int code = test::as_nobody([&](int) {
        try {
            read_own_file(through_held);
            return 3;
        } catch (const OsError& e) {
            if (e.code != EPERM) return 3;
        }
        if (tail_file(through_held, 1) != "") return 3;
        try {
            return read_own_file(by_another_text) == "корневая\r\n" ? 0 : 4;
        } catch (const OsError&) {
            return 4;
        }
    });
    ::close(fd);
    EXPECT_EQ(code, 0) << "3: root's file read through the held folder; 4: not read by the window's path";
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(HeldFolderCalls, "a folder renamed or removed while held: Windows keeps a held folder's name")
#endif
