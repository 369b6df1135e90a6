#include "platform/folder_handle.h"

#include <gtest/gtest.h>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/links.h"
#ifdef _WIN32
#include "support/win32/access_list.h"
#endif
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file_open.h"
#include "util/text.h"

namespace kestrelink::platform {
namespace {

namespace fs = std::filesystem;
using test::NO_LINKS;
using test::plant_link;
using test::read_file;
using test::write_file;

// Names with Cyrillic letters reach paths through their UTF-8 text on every system.
fs::path u8(const std::string& name) {
    return path_from_utf8(name);
}

int error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const OsError& e) {
        return e.code;
    }
    return 0;
}

#ifdef _WIN32

// Whether a folder made here keeps the protection it was made with (Wine keeps its own).
bool keeps_protection(const fs::path& folder) {
    const std::string wanted = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(wanted.c_str(), SDDL_REVISION_1, &sd, nullptr))
        return false;
    SECURITY_ATTRIBUTES given{sizeof given, sd, FALSE};
    const fs::path probe = folder / "protection.probe";
    const bool made = CreateDirectoryW(probe.c_str(), &given);
    LocalFree(sd);
    const bool kept = made && test::access_list(probe) == wanted;
    RemoveDirectoryW(probe.c_str());
    return kept;
}

// Whether a file still open here can lose its name at once (Windows 10 on NTFS; not Wine).
bool names_go_at_once(const fs::path& folder) {
    const fs::path probe = folder / "name.probe";
    HANDLE h = CreateFileW(probe.c_str(), DELETE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    struct {
        DWORD flags;
    } at_once{0x1 | 0x2};  // delete, POSIX semantics
    const bool gone =
        SetFileInformationByHandle(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(21), &at_once, sizeof at_once) &&
        GetFileAttributesW(probe.c_str()) == INVALID_FILE_ATTRIBUTES;
    CloseHandle(h);
    return gone;
}
#endif

class FolderHandleTest : public ::testing::Test {
protected:
    test::TempDir tmp;
    FolderHandle top = FolderHandle::open_trusted((tmp / "Kestrelink").string());
    const std::string sep{static_cast<char>(fs::path::preferred_separator)};
};

TEST_F(FolderHandleTest, FoldersAreMadeOneByOneAndKeptWithTheirContents) {
    FolderHandle pkg = top.folder("клиент").folder("драйверы");
    EXPECT_EQ(pkg.path(), utf8_of(tmp / "Kestrelink" / u8("клиент") / u8("драйверы")));
    write_file(tmp / "Kestrelink" / u8("клиент") / u8("драйверы") / "old.inf", "old");
    FolderHandle again = top.folder("клиент").folder("драйверы");
    EXPECT_TRUE(again.exists("old.inf"));
    EXPECT_EQ(again.names(), std::vector<std::string>{"old.inf"});
}

// A link in the place of a folder or a file is never followed: its target stays as it was.
TEST_F(FolderHandleTest, PlantedLinksFailAndTheirTargetsStayUntouched) {
    fs::create_directories(tmp / "elsewhere");
    write_file(tmp / "elsewhere" / "victim.sys", "system file");
    if (!plant_link(tmp / "elsewhere", tmp / "Kestrelink" / u8("клиент"))) GTEST_SKIP() << NO_LINKS;
    EXPECT_EQ(error_of([&] { top.folder("клиент"); }), ELOOP);

    FolderHandle pkg = top.folder("пакет");
    ASSERT_TRUE(plant_link(tmp / "elsewhere" / "victim.sys", tmp / "Kestrelink" / u8("пакет") / "x.sys"));
    EXPECT_EQ(error_of([&] { pkg.create_file("x.sys"); }), ELOOP);
    EXPECT_TRUE(pkg.exists("x.sys"));  // a link exists as itself
    ASSERT_TRUE(plant_link(tmp / "nowhere", tmp / "Kestrelink" / u8("пакет") / "dangling"));
    EXPECT_EQ(error_of([&] { pkg.create_file("dangling"); }), ELOOP);
    EXPECT_FALSE(fs::exists(tmp / "nowhere"));
    EXPECT_EQ(read_file(tmp / "elsewhere" / "victim.sys"), "system file");
    EXPECT_EQ(fs::directory_iterator(tmp / "elsewhere")->path().filename(), "victim.sys");
}

TEST_F(FolderHandleTest, FilesAreReplacedAsNewRegularFiles) {
    FolderHandle pkg = top.folder("пакет");
    const fs::path place = tmp / "Kestrelink" / u8("пакет") / "a.dll";
    write_file(tmp / "other.dll", "someone else's");
    fs::create_hard_link(tmp / "other.dll", place);
    NewFile f = pkg.create_file("a.dll");
    f.write("new ");
    f.write("bytes");
    EXPECT_EQ(f.written(), 9u);
    f.close();
    EXPECT_EQ(read_file(place), "new bytes");
    EXPECT_EQ(read_file(tmp / "other.dll"), "someone else's");  // its other name keeps it
    EXPECT_EQ(fs::hard_link_count(place), 1u);

    fs::create_directory(tmp / "Kestrelink" / u8("пакет") / "folder");
    EXPECT_EQ(error_of([&] { pkg.create_file("folder"); }), EISDIR);
    write_file(tmp / "Kestrelink" / u8("пакет") / "file", "x");
    EXPECT_EQ(error_of([&] { pkg.folder("file"); }), ENOTDIR);
}

TEST_F(FolderHandleTest, NamesAreSingleComponents) {
    for (const std::string name : {"", ".", "..", "a/b", "a\\b", "../x"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(error_of([&] { top.folder(name); }), EINVAL);
        EXPECT_EQ(error_of([&] { top.create_file(name); }), EINVAL);
        EXPECT_EQ(error_of([&] { top.replace_file(name); }), EINVAL);
        EXPECT_EQ(error_of([&] { top.read_file(name); }), EINVAL);
    }
}

// A folder anyone may write to (a user's temporary folder): what sits at a name given from
// outside is read only when it is a regular file, and replaced by a new one whatever it was,
// a planted link removed as itself.
TEST_F(FolderHandleTest, InAFolderOfOthersOnlyRegularFilesAreReadAndWhateverIsThereIsReplaced) {
    const fs::path shared = tmp / "shared";
    fs::create_directories(shared);
    write_file(tmp / "victim.sys", "system file");
    write_file(shared / "plain", "plain bytes");
    const bool links = plant_link(tmp / "victim.sys", shared / "link");
    if (links) {
        ASSERT_TRUE(plant_link(tmp / "nowhere", shared / "dangling"));
    }
    fs::create_directory(shared / "folder");
#ifndef _WIN32  // Windows keeps no pipes among the files
    ASSERT_EQ(::mkfifo((shared / "fifo").c_str(), 0600), 0);
#endif

    auto [folder, name] = FolderHandle::open_parent((shared / "plain").string());
    EXPECT_EQ(folder.path(), shared.string());
    EXPECT_EQ(name, "plain");
    struct Case {
        std::string name;
        int read_error;     // 0: read as it is
        int replace_error;  // 0: replaced by a new regular file
    } cases[] = {
        {"plain", 0, 0},     {"link", ELOOP, 0},     {"dangling", ELOOP, 0}, {"folder", EISDIR, EISDIR},
        {"fifo", EINVAL, 0}, {"missing", ENOENT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        if (c.name == "fifo") continue;
#endif
        if (!links && (c.name == "link" || c.name == "dangling")) {
            std::cout << "[  SKIPPED ] " << c.name << ": " << NO_LINKS << "\n";
            continue;
        }
        if (c.read_error == 0) {
            EXPECT_EQ(folder.read_file(c.name), "plain bytes");
        } else {
            EXPECT_EQ(error_of([&] { folder.read_file(c.name); }), c.read_error);
        }
        if (c.replace_error != 0) {
            EXPECT_EQ(error_of([&] { folder.replace_file(c.name); }), c.replace_error);
            continue;
        }
        NewFile f = folder.replace_file(c.name);
        f.write("ответ");
        f.close();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(shared / c.name)));
        EXPECT_EQ(folder.read_file(c.name), "ответ");
    }
    EXPECT_EQ(read_file(tmp / "victim.sys"), "system file");
    EXPECT_FALSE(fs::exists(tmp / "nowhere"));

    // The folder of a bare name is the current one; a missing folder is never made.
    EXPECT_EQ(FolderHandle::open_parent("x.json").first.path(), ".");
    EXPECT_EQ(error_of([&] { FolderHandle::open_parent((tmp / "no" / "x.json").string()); }), ENOENT);
    EXPECT_FALSE(fs::exists(tmp / "no"));
}

TEST_F(FolderHandleTest, UnnamedFileIsReadFromItsStartAndLeavesNoName) {
    FolderHandle pkg = top.folder("пакет");
    std::FILE* stream = nullptr;
    {
        UnnamedFile f = pkg.unnamed_file();
        f.write("PK");
        f.write(std::string(100'000, 'z'));
        EXPECT_EQ(f.written(), 100'002u);
#ifdef _WIN32
        const bool names_go = names_go_at_once(tmp.path());
        if (!names_go) std::cout << "[  SKIPPED ] no name while open: this system keeps the name until the file goes\n";
#else
        const bool names_go = true;
#endif
        if (names_go) {
            EXPECT_TRUE(pkg.names().empty());
        }
        stream = f.read_stream();
    }
    // The stream outlives the object: the file goes with the last handle.
    std::string got(100'002, '\0');
    EXPECT_EQ(std::fread(got.data(), 1, got.size(), stream), got.size());
    EXPECT_EQ(got, "PK" + std::string(100'000, 'z'));
    std::fclose(stream);
    EXPECT_TRUE(pkg.names().empty());
}

// A private folder is always one this call made: folders others made under any name, the
// prefix's included, are passed over and stay; the mode is the owner's alone whatever the umask.
TEST_F(FolderHandleTest, PrivateFoldersAreNewAndTheOwnersAlone) {
    FolderHandle drivers = top.folder("драйверы");
    const fs::path place = tmp / "Kestrelink" / u8("драйверы");
    write_file(place / "HP" / "planted.inf", "planted");
    write_file(place / "HP-" / "planted.inf", "planted");
#ifdef _WIN32
    const bool kept = keeps_protection(tmp.path());
    if (!kept) std::cout << "[  SKIPPED ] protection: this system does not keep the protection a folder is made with\n";
#else
    const mode_t old = ::umask(0);
#endif
    std::vector<std::string> made;
    for (int i = 0; i < 5; ++i) {
        FolderHandle pkg = drivers.private_folder("HP-");
        EXPECT_EQ(u8(pkg.path()).parent_path(), place);
        EXPECT_EQ(pkg.name(), utf8_of(u8(pkg.path()).filename()));
        EXPECT_TRUE(pkg.name().starts_with("HP-"));
        EXPECT_EQ(pkg.name().size(), 15u);
        EXPECT_TRUE(pkg.names().empty());
#ifdef _WIN32
        if (kept) {
            EXPECT_EQ(test::access_list(u8(pkg.path())), "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
        }
#else
        EXPECT_EQ(fs::status(pkg.path()).permissions(), fs::perms::owner_all);
#endif
        made.push_back(pkg.name());
    }
#ifndef _WIN32
    ::umask(old);
#endif
    std::sort(made.begin(), made.end());
    EXPECT_EQ(std::unique(made.begin(), made.end()), made.end());
    EXPECT_EQ(read_file(place / "HP" / "planted.inf"), "planted");
    EXPECT_EQ(read_file(place / "HP-" / "planted.inf"), "planted");
}

// A tree goes whole, its links as themselves: what they point to stays.
TEST_F(FolderHandleTest, RemovedTreesTakeTheirLinksButNotWhatTheyPointTo) {
    write_file(tmp / "elsewhere" / "victim.sys", "system file");
    const fs::path pkg = tmp / "Kestrelink" / u8("пакет");
    write_file(pkg / "x.inf", "inf");
    write_file(pkg / "amd64" / "deep" / "x.dll", "dll");
    fs::create_directories(pkg / "empty");
    const bool links = plant_link(tmp / "elsewhere", pkg / "amd64" / "folder link");
    if (links) {
        ASSERT_TRUE(plant_link(tmp / "elsewhere" / "victim.sys", pkg / "file link"));
    }
    top.remove_tree("пакет");
    EXPECT_FALSE(fs::exists(fs::symlink_status(pkg)));
    EXPECT_EQ(read_file(tmp / "elsewhere" / "victim.sys"), "system file");
    EXPECT_NO_THROW(top.remove_tree("пакет"));  // nothing there

    if (!links) GTEST_SKIP() << NO_LINKS;
    ASSERT_TRUE(plant_link(tmp / "elsewhere", pkg));
    top.remove_tree("пакет");
    EXPECT_FALSE(fs::exists(fs::symlink_status(pkg)));
    EXPECT_EQ(read_file(tmp / "elsewhere" / "victim.sys"), "system file");
}

// A name from elsewhere may be 64 KB long; the message shows the path's beginning and end.
TEST_F(FolderHandleTest, LongNamesAreCutInMessages) {
    const std::string name = std::string(200, 'a') + "ячейка" + std::string(200, 'z') + ".dll";
    try {
        top.create_file(name);
        ADD_FAILURE() << "no error";
    } catch (const OsError& e) {
        const std::string what = e.what();
        EXPECT_EQ(e.code, ENAMETOOLONG);
#ifdef _WIN32
        const std::string said = os_error(ENAMETOOLONG).what() + std::string(": '");
#else
        const std::string said = "[Errno 36] File name too long: '";
#endif
        EXPECT_TRUE(what.starts_with(said + top.path() + sep + "aaa")) << what;
        EXPECT_TRUE(what.ends_with("zzz.dll'")) << what;
        EXPECT_NE(what.find("a…z"), std::string::npos) << what;
        EXPECT_LE(cp_length(what), 200u);
    }
}

#ifndef _WIN32
struct Standing {
    uid_t owner;
    mode_t mode;
    bool link;
};

Standing standing_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return {st.st_uid, static_cast<mode_t>(st.st_mode & 07777), S_ISLNK(st.st_mode)};
}

// What someone other than the program may have left at a name before the program came.
struct Plant {
    const char* what;
    std::function<void(const fs::path&, const fs::path& elsewhere)> put;
};

const Plant FOLDER_PLANTS[] = {
    {"nothing", [](const fs::path&, const fs::path&) {}},
    {"a folder of another user",
     [](const fs::path& at, const fs::path&) {
         fs::create_directory(at);
         ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
     }},
    {"a folder every user may change",
     [](const fs::path& at, const fs::path&) {
         fs::create_directory(at);
         ASSERT_EQ(::chmod(at.c_str(), 0777), 0);
     }},
    {"a link", [](const fs::path& at, const fs::path& elsewhere) { ASSERT_TRUE(test::plant_link(elsewhere, at)); }},
};

// A folder of the program's own is made with its owner and mode; one found in others' hands is
// taken over (a link removed as itself, its target untouched) or refused without a change.
TEST_F(FolderHandleTest, OwnFoldersAreMadeTakenOverOrRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make";
    const fs::path elsewhere = tmp / "elsewhere";
    write_file(elsewhere / "keep.txt", "keep");
    const mode_t old = ::umask(077);
    for (const Plant& p : FOLDER_PLANTS) {
        SCOPED_TRACE(p.what);
        const bool planted = std::string(p.what) != "nothing";
        const fs::path repaired_at = tmp / "Kestrelink" / u8("свой");
        p.put(repaired_at, elsewhere);
        std::vector<std::string> repaired;
        const FolderHandle own = top.own_folder("свой", NotOwn::repair, &repaired);
        const Standing s = standing_of(repaired_at);
        EXPECT_FALSE(s.link);
        EXPECT_EQ(s.owner, ::geteuid());
        EXPECT_EQ(s.mode, 0755u);
        EXPECT_EQ(own.final_path(), fs::canonical(repaired_at).string());
        EXPECT_EQ(repaired, planted ? std::vector<std::string>{own.path()} : std::vector<std::string>{});
        // Taken over for good: a second look finds it in order.
        repaired.clear();
        top.own_folder("свой", NotOwn::refuse, &repaired);
        EXPECT_TRUE(repaired.empty());

        const fs::path refused_at = tmp / "Kestrelink" / u8("чужой");
        p.put(refused_at, elsewhere);
        const Standing before = planted ? standing_of(refused_at) : Standing{};
        if (planted) {
            try {
                top.own_folder("чужой", NotOwn::refuse);
                ADD_FAILURE() << "not refused";
            } catch (const PermissionError& e) {
                EXPECT_EQ(e.what(), not_own_text(top.path() + "/чужой"));
            }
            const Standing after = standing_of(refused_at);
            EXPECT_EQ(std::tie(after.owner, after.mode, after.link), std::tie(before.owner, before.mode, before.link));
        } else {
            top.own_folder("чужой", NotOwn::refuse);
            EXPECT_EQ(standing_of(refused_at).mode, 0755u);
        }
        EXPECT_EQ(read_file(elsewhere / "keep.txt"), "keep");
        top.remove_tree("свой");
        top.remove_tree("чужой");
    }
    ::umask(old);
}

// The program takes only a file it may trust: its own, changeable by nobody else, with one name.
TEST_F(FolderHandleTest, OwnFilesAreRegularFilesOfTheProgramAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's file needs root to make";
    const fs::path at = tmp / "Kestrelink";
    const fs::path outside = tmp / "outside.json";
    write_file(outside, "{}");
    const struct {
        const char* what;
        std::function<void(const fs::path&)> put;
        bool own;
    } cases[] = {
        {"its own file", [](const fs::path& p) { write_file(p, "{}"); }, true},
        {"another user's",
         [](const fs::path& p) {
             write_file(p, "{}");
             ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         },
         false},
        {"one every user may change",
         [](const fs::path& p) {
             write_file(p, "{}");
             ASSERT_EQ(::chmod(p.c_str(), 0666), 0);
         },
         false},
        {"one its group may change",
         [](const fs::path& p) {
             write_file(p, "{}");
             ASSERT_EQ(::chmod(p.c_str(), 0664), 0);
         },
         false},
        {"a link to a file of its own", [&](const fs::path& p) { fs::create_symlink(outside, p); }, false},
        {"a second name of a file of its own", [&](const fs::path& p) { fs::create_hard_link(outside, p); }, false},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, false},
        {"nothing", [](const fs::path&) {}, false},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "file" + std::to_string(i++);
        c.put(at / name);
        EXPECT_EQ(top.own_file(name), c.own);
    }
}
#endif

#ifdef _WIN32
// Owner and access list of `p`, read back by its name, as SDDL text.
std::string security_of(const fs::path& p) {
    const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, what, nullptr, nullptr, nullptr, nullptr, &sd) !=
        ERROR_SUCCESS)
        return "<unreadable>";
    wchar_t* text = nullptr;
    std::string out = "<no text>";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, what, &text, nullptr)) {
        out = utf8_of(fs::path(text));
        LocalFree(text);
    }
    LocalFree(sd);
    return out;
}

// `sddl` in the form the system writes it back.
std::string written_back(const std::string& sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        return "<invalid>";
    char* text = nullptr;
    std::string out = "<no text>";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
            sd, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr)) {
        out = text;
        LocalFree(text);
    }
    LocalFree(sd);
    return out;
}

// The program's own folders read back with their owner and protected rights, where the system
// keeps what a folder is given; a folder whose rights let Users change it is refused or taken over.
TEST_F(FolderHandleTest, OwnFoldersCarryTheProgramsOwnerAndProtectedRights) {
    const std::string own_rights = written_back("O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
    const FolderHandle data = FolderHandle::own((tmp / "Kestrelink" / u8("данные")).string(), NotOwn::refuse);
    const std::string made = security_of(u8(data.path()));
    std::cout << "[  INFO    ] a folder made as the program's own reads back as " << made << "\n";
    if (!keeps_protection(tmp.path())) GTEST_SKIP() << "this system does not keep the protection a folder is made with";
    EXPECT_EQ(made, own_rights);

    const fs::path open = u8(data.path()) / u8("открытая");
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;BU)(A;OICI;FA;;;SY)",
                                                                     SDDL_REVISION_1, &sd, nullptr));
    SECURITY_ATTRIBUTES given{sizeof given, sd, FALSE};
    ASSERT_TRUE(CreateDirectoryW(open.c_str(), &given));
    LocalFree(sd);
    const std::string before = security_of(open);
    EXPECT_THROW(data.own_folder("открытая", NotOwn::refuse), PermissionError);
    EXPECT_EQ(security_of(open), before);
    std::vector<std::string> repaired;
    const FolderHandle taken = data.own_folder("открытая", NotOwn::repair, &repaired);
    EXPECT_EQ(repaired, std::vector<std::string>{taken.path()});
    EXPECT_EQ(security_of(open), own_rights);

    // What is made inside inherits the folder's rights, and is the program's own.
    NewFile f = data.create_file("config.json");
    f.close();
    EXPECT_TRUE(data.own_file("config.json"));
}
#endif
}  // namespace
}  // namespace kestrelink::platform
