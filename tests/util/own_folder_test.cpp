// The program's own folder is reached through the folder object by every file call, never through
// its name: once an administrator removed or renamed it under the running role, a user may put a
// link to another folder, or a folder of their own, at that name. Each call then still acts on the
// held folder, and nothing happens in what stands at the name; with the held folder gone, each
// fails as for a missing folder, and nothing appears anywhere else. A deeper name is walked one
// folder at a time, a link on the way never followed. The whole service: the HeldDataFolder tests
// in tests/e2e.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>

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
#include "util/own_folder.h"
#include "util/zip.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// What the held folder holds, and what stands at its name once it left it: the same names with
// other bytes, so that a call that went there shows.
const std::map<std::string, std::string> HELD = {
    {"kestrelink.log", "первая\r\nвторая\r\n"}, {"old", "старое"}, {"драйверы/a.zip", "пакет"}};
const std::map<std::string, std::string> STANDING = {{"kestrelink.log", "чужой журнал\r\n"},
                                                     {"old", "чужое старое"},
                                                     {"config.json", "{\"чужие\": 1}"},
                                                     {"драйверы/a.zip", "чужой пакет"}};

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

// One file call on names in the folder object `data`, and what it answered as text. Bytes a row
// does not pin down (an archive's): the entry is there, whatever it holds.
const std::string ANY_BYTES = "\x01";

struct Operation {
    const char* name;
    std::function<std::string(const OwnFolder& data)> act;
    std::string answers;  // while the held folder is there
    // What the held folder holds afterwards that it did not hold before, an entry as tree_of
    // names it (empty bytes: gone; ANY_BYTES: there); none for a call that only reads.
    std::map<std::string, std::string> leaves;
    // With the held folder removed: the errno value of the failure, or 0 where the call answers
    // `gone_answers` (its beginning) instead, as it does for nothing at the name.
    int gone_error;
    std::string gone_answers;
};

std::string sorted_names(const std::vector<FolderEntry>& entries) {
    std::vector<std::string> names;
    for (const FolderEntry& e : entries)
        names.push_back(e.name + (e.folder ? "/" : ""));
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names)
        out += n + ";";
    return out;
}

const Operation OPERATIONS[] = {
    {"ReadOwn",
     [](const OwnFolder& d) { return d.read_own("kestrelink.log"); },
     "первая\r\nвторая\r\n",
     {},
     ENOENT,
     ""},
    {"OpenToRead",
     [](const OwnFolder& d) { return d.open("kestrelink.log", OpenMode::read_own).read_all(); },
     "первая\r\nвторая\r\n",
     {},
     ENOENT,
     ""},
    {"OpenMeasured",
     [](const OwnFolder& d) {
         const std::optional<MeasuredFile> f = d.open_own_measured("old");
         return f ? std::to_string(f->size) : std::string("ничего");
     },
     std::to_string(std::string("старое").size()),
     {},
     0,
     "ничего"},
    {"WriteFileAtomic",
     [](const OwnFolder& d) {
         d.write_file_atomic("config.json", "{}");
         return std::string();
     },
     "",
     {{"config.json", "{}"}},
     ENOENT,
     ""},
    {"WriteFileAtomicThroughAFixedTemporary",
     [](const OwnFolder& d) {
         d.write_file_atomic("config.json", "{}", {.temporary = "config.json.tmp"});
         return std::string();
     },
     "",
     {{"config.json", "{}"}},
     ENOENT,
     ""},
    {"Replacement",
     [](const OwnFolder& d) {
         FileReplacement out = d.replacement("config.json", {.owner_only = true});
         out.write("{");
         out.write("}");
         out.finish();
         return std::string();
     },
     "",
     {{"config.json", "{}"}},
     ENOENT,
     ""},
    {"AppendFile",
     [](const OwnFolder& d) {
         d.append_file("kestrelink.log", "третья\r\n");
         return std::string();
     },
     "",
     {{"kestrelink.log", "первая\r\nвторая\r\nтретья\r\n"}},
     ENOENT,
     ""},
    {"TailFile", [](const OwnFolder& d) { return d.tail_file("kestrelink.log", 1); }, "вторая", {}, 0, ""},
    {"KeepBadCopy",
     [](const OwnFolder& d) {
         const std::optional<OsError> failed = d.keep_bad_copy("old");
         return failed ? std::string(failed->what()) : std::string();
     },
     "",
     {{"old.bad", "старое"}},
     0,
     "[Errno 2] No such file or directory"},
    {"FileFacts",
     [](const OwnFolder& d) {
         const std::optional<FileFacts> facts = d.file_facts("old");
         return facts ? std::to_string(facts->size) : std::string("ничего");
     },
     std::to_string(std::string("старое").size()),
     {},
     0,
     "ничего"},
    {"Exists", [](const OwnFolder& d) { return std::string(d.exists("old") ? "да" : "нет"); }, "да", {}, 0, "нет"},
    {"Remove",
     [](const OwnFolder& d) {
         d.remove_file("old");
         return std::string();
     },
     "",
     {{"old", ""}},
     0,
     ""},
    {"Replace",
     [](const OwnFolder& d) {
         d.replace_or_throw("old", "new");
         return std::string();
     },
     "",
     {{"old", ""}, {"new", "старое"}},
     ENOENT,
     ""},
    {"MadeFolder",
     [](const OwnFolder& d) {
         d.made_folder("обновления").write_file_atomic("x", "1");
         return std::string();
     },
     "",
     {{"обновления/", ""}, {"обновления/x", "1"}},
     ENOENT,
     ""},
    {"ReadOneFolderDeeper",
     [](const OwnFolder& d) { return d.folder("драйверы").read_own("a.zip"); },
     "пакет",
     {},
     ENOENT,
     ""},
    {"WriteOneFolderDeeper",
     [](const OwnFolder& d) {
         d.folder("драйверы").write_file_atomic("b.zip", "новый");
         return std::string();
     },
     "",
     {{"драйверы/b.zip", "новый"}},
     ENOENT,
     ""},
    {"WriteZip",
     [](const OwnFolder& d) {
         write_zip(d, "x.zip", {{"a.txt", d.path_of("old")}}, "драйвер");
         return ZipReader(d.open_stream("x.zip", OpenMode::read_own).release(), "x.zip").comment();
     },
     "драйвер",
     {{"x.zip", ANY_BYTES}},
     ENOENT,
     ""},
    {"List",
     [](const OwnFolder& d) { return sorted_names(d.list()); },
     "kestrelink.log;old;драйверы/;",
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

// A folder `data` held, then renamed to `away`, and at its name what the row says.
class OwnFolderCalls : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        fs::create_directory(data_);
        for (const auto& [name, bytes] : HELD) {
            fs::create_directories((data_ / name).parent_path());
            test::write_file(data_ / name, bytes);
        }
        held_ = OwnFolder::open(utf8_of(data_));
        fs::rename(data_, away_);
        fs::create_directory(other_);
        for (const auto& [name, bytes] : STANDING) {
            fs::create_directories((other_ / name).parent_path());
            test::write_file(other_ / name, bytes);
        }
        if (GetParam().standing == Standing::link_to_another_folder)
            fs::create_directory_symlink(other_, data_);
        else
            fs::rename(other_, data_);
    }

    // What stands at the name: the folder a link there leads to, or the folder itself.
    fs::path standing() const { return GetParam().standing == Standing::another_folder ? data_ : other_; }

    TempDir tmp_;
    const fs::path data_ = tmp_ / "Kestrelink";
    const fs::path away_ = tmp_ / "удалённая";
    const fs::path other_ = tmp_ / "чужая";
    OwnFolder held_;
};

TEST_P(OwnFolderCalls, ActOnTheHeldFolderNeverOnWhatStandsAtItsName) {
    const Operation& op = GetParam().op;
    std::map<std::string, std::string> expected = tree_of(away_);
    for (const auto& [name, bytes] : op.leaves) {
        if (bytes.empty() && !name.ends_with("/"))
            expected.erase(name);
        else
            expected[name] = bytes;
    }
    const std::map<std::string, std::string> standing_before = tree_of(standing());

    EXPECT_EQ(op.act(held_), op.answers);

    std::map<std::string, std::string> held = tree_of(away_);
    for (const auto& [name, bytes] : expected)
        if (bytes == ANY_BYTES && held.contains(name)) held[name] = ANY_BYTES;
    EXPECT_EQ(held, expected) << "the held folder";
    EXPECT_EQ(tree_of(standing()), standing_before) << "what stands at the held folder's name";
    std::set<std::string> beside = {"Kestrelink", "удалённая"};
    if (GetParam().standing == Standing::link_to_another_folder) beside.insert("чужая");
    EXPECT_EQ(test::names_in(tmp_.path()), beside) << "nothing new beside them";
}

TEST_P(OwnFolderCalls, FailAsForAMissingFolderOnceTheHeldFolderIsGone) {
    const Operation& op = GetParam().op;
    fs::remove_all(away_);
    const std::map<std::string, std::string> before = tree_of(tmp_.path());

    try {
        const std::string answer = op.act(held_);
        EXPECT_EQ(answer.substr(0, op.gone_answers.size()), op.gone_answers);
        EXPECT_EQ(op.gone_error, 0) << "answered instead of failing";
    } catch (const OsError& e) {
        EXPECT_EQ(e.code, op.gone_error) << e.what();
        EXPECT_NE(std::string(e.what()).find(utf8_of(data_)), std::string::npos) << e.what();
    }

    EXPECT_EQ(tree_of(tmp_.path()), before) << "nothing appears anywhere";
}

INSTANTIATE_TEST_SUITE_P(Each, OwnFolderCalls, ::testing::ValuesIn(rows()), row_name);

// A name is one component: anything that would reach past the folder, or the folder itself, is
// refused before the system is asked; a message names the path text the folder was reached by.
TEST(OwnFolderNames, OnlyOneNameBelowTheFolderIsReached) {
    TempDir tmp;
    test::write_file(tmp / "a", "1");
    fs::create_directory(tmp / "sub");
    test::write_file(tmp / "sub" / "b", "2");
    const OwnFolder folder = OwnFolder::open(utf8_of(tmp.path()));
    for (const char* name : {"", ".", "..", "sub/b", "../a", "/etc/passwd"}) {
        SCOPED_TRACE(name);
        try {
            folder.read_own(name);
            ADD_FAILURE() << "read";
        } catch (const OsError& e) {
            EXPECT_EQ(e.code, EINVAL);
        }
    }
    EXPECT_EQ(folder.path_of("a"), utf8_of(tmp / "a"));
    EXPECT_EQ(folder.read_own("a"), "1");
    try {
        folder.read_own("nothing");
        ADD_FAILURE() << "read";
    } catch (const OsError& e) {
        EXPECT_EQ(e.code, ENOENT);
        EXPECT_NE(std::string(e.what()).find(utf8_of(tmp / "nothing")), std::string::npos) << e.what();
    }
}

// A link at a name, a file's or a folder's, is never followed: no folder is walked into, no file
// read or appended to through it; a save puts a file of its own in the link's place.
TEST(OwnFolderLinks, ALinkAtANameIsNeverFollowed) {
    TempDir tmp;
    fs::create_directory(tmp / "own");
    fs::create_directory(tmp / "other");
    test::write_file(tmp / "other" / "config.json", "чужой");
    fs::create_directory_symlink(tmp / "other", tmp / "own" / "драйверы");
    fs::create_symlink(tmp / "other" / "config.json", tmp / "own" / "config.json");
    const OwnFolder folder = OwnFolder::open(utf8_of(tmp / "own"));
    struct Case {
        const char* what;
        std::function<void()> act;
        int error;
    };
    const Case cases[] = {
        {"folder", [&] { folder.folder("драйверы"); }, ELOOP},
        {"made folder", [&] { folder.made_folder("драйверы"); }, ELOOP},
        {"read", [&] { folder.read_own("config.json"); }, ELOOP},
        {"append", [&] { folder.append_file("config.json", "x"); }, ELOOP},
        {"file as folder", [&] { folder.folder("config.json"); }, ELOOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.act();
            ADD_FAILURE() << "went on";
        } catch (const OsError& e) {
            EXPECT_EQ(e.code, c.error) << e.what();
        }
    }
    folder.write_file_atomic("config.json", "{}");
    EXPECT_EQ(test::read_file(tmp / "own" / "config.json"), "{}");
    EXPECT_FALSE(fs::is_symlink(tmp / "own" / "config.json"));
    EXPECT_EQ(test::read_file(tmp / "other" / "config.json"), "чужой");
    EXPECT_EQ(test::names_in(tmp / "other"), std::set<std::string>{"config.json"});
}

// A second handle on the folder lives apart from the first, and still reaches the folder held,
// not its name.
TEST(OwnFolderAgain, ASecondHandleReachesTheSameFolderAfterTheFirstIsGone) {
    TempDir tmp;
    fs::create_directory(tmp / "own");
    std::optional<OwnFolder> first(OwnFolder::open(utf8_of(tmp / "own")));
    const OwnFolder second = first->again();
    first.reset();
    fs::rename(tmp / "own", tmp / "away");
    fs::create_directory(tmp / "own");
    second.write_file_atomic("x", "1");
    EXPECT_EQ(test::read_file(tmp / "away" / "x"), "1");
    EXPECT_TRUE(fs::is_empty(tmp / "own"));
}

// A file of root's counts as the program's own only for a read by a path text (the window reading
// the service's log as a user): in a folder the role holds, one of root's at a name was moved
// there by someone else.
TEST(OwnFolderReads, AFileOfRootsInAHeldFolderIsNotTheOwnOfAnotherUsersRole) {
    if (const auto why = test::cannot_read_as_nobody()) GTEST_SKIP() << *why;
    TempDir tmp;
    fs::permissions(tmp.path(), fs::perms::all, fs::perm_options::replace);
    const fs::path folder = tmp / "Kestrelink";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all, fs::perm_options::replace);
    test::write_file(folder / "kestrelink.log", "корневая\r\n");
    fs::permissions(folder / "kestrelink.log", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read,
                    fs::perm_options::replace);
    const OwnFolder held = OwnFolder::open(utf8_of(folder));
    const std::string by_path = utf8_of(folder / "kestrelink.log");

    // 3: the held read was not refused as another's file; 4: the read by path was refused.
    const int code = test::as_nobody([&](int) {
        try {
            held.read_own("kestrelink.log");
            return 3;
        } catch (const OsError& e) {
            if (e.code != EPERM) return 3;
        }
        if (held.tail_file("kestrelink.log", 1) != "") return 3;
        try {
            return read_own_file(by_path) == "корневая\r\n" ? 0 : 4;
        } catch (const OsError&) {
            return 4;
        }
    });
    EXPECT_EQ(code, 0) << "3: root's file read through the held folder; 4: not read by the window's path";
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(OwnFolderCalls, "a folder renamed or removed while held: Windows keeps a held folder's name")
#endif
