#include "platform/folder_handle.h"

#include <gtest/gtest.h>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fakes/fake_ownership.h"
#include "platform/log_file.h"
#include "support/links.h"
#include "support/log_capture.h"
#ifndef _WIN32
#include "support/mount_point.h"
#include "support/moved_aside.h"
#include "support/other_owner.h"
#endif
#ifdef _WIN32
#include "support/under_wine.h"
#include "support/win32/access_list.h"
#endif
#include "support/temp_dir.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/file.h"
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
#ifdef _WIN32
        // Every failure keeps Windows' own number beside the meaning callers test.
        EXPECT_NE(e.windows_code, 0u) << e.what();
        EXPECT_TRUE(std::string(e.what()).starts_with("[WinError ")) << e.what();
#endif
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
        // Windows' own number and message, as every Windows error gives them.
        EXPECT_EQ(e.windows_code, 206u);
        EXPECT_TRUE(what.starts_with("[WinError 206] ")) << what;
        EXPECT_NE(what.find(": '" + top.path() + sep + "aaa"), std::string::npos) << what;
#else
        EXPECT_TRUE(what.starts_with("[Errno 36] File name too long: '" + top.path() + sep + "aaa")) << what;
#endif
        EXPECT_TRUE(what.ends_with("zzz.dll'")) << what;
        EXPECT_NE(what.find("a…z"), std::string::npos) << what;
        EXPECT_LE(cp_length(what), 200u);
    }
}

// A record appended from a process with the highest rights lands in a regular file of the
// program's own, opened once by its name, or nowhere: whatever else stands at the name (a link to
// a file of the system's, a second name of one, a file others may change) keeps its bytes.
TEST_F(FolderHandleTest, AppendsGoOnlyToARegularFileOfTheProgramsOwn) {
    test::FakeOwnership own;
    const fs::path at = tmp / "Kestrelink";
    const fs::path system_file = tmp / "system.ini";
    constexpr int REFUSED = -1;  // PermissionError
    const struct {
        const char* what;
        std::function<bool(const std::string&)> put;  // false: this system cannot make it
        int outcome;                                  // 0: appended; else the OsError's number, or REFUSED
        std::string after;                            // the bytes at the name afterwards
    } cases[] = {
        {"its own file",
         [&](const std::string& n) {
             write_file(at / n, "раньше\r\n");
             return true;
         },
         0, "раньше\r\nзапись\r\n"},
        {"nothing yet", [](const std::string&) { return true; }, 0, "запись\r\n"},
        {"a link to a file of the system's", [&](const std::string& n) { return plant_link(system_file, at / n); },
         ELOOP, ""},
        {"a folder", [&](const std::string& n) { return fs::create_directory(at / n); }, EISDIR, ""},
        {"a second name of a file of the system's",
         [&](const std::string& n) {
             fs::create_hard_link(system_file, at / n);
             return true;
         },
         REFUSED, "система"},
        {"a file the seam calls foreign",
         [&](const std::string& n) {
             write_file(at / n, "чужое");
             own.foreign.insert(top.path() + sep + n);
             return true;
         },
         REFUSED, "чужое"},
#ifndef _WIN32  // Windows keeps no pipes among the files
        {"a pipe", [&](const std::string& n) { return ::mkfifo((at / n).c_str(), 0600) == 0; }, ENXIO, ""},
#endif
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(system_file, "система");
        const std::string name = "crash" + std::to_string(i++) + ".log";
        if (!c.put(name)) {
            std::cout << "[  SKIPPED ] " << c.what << ": " << NO_LINKS << "\n";
            continue;
        }
        int outcome = 0;
        try {
            outcome = error_of([&] { top.append_own_file(name, "запись\r\n"); });
        } catch (const PermissionError& e) {
            EXPECT_EQ(e.what(), FolderHandle::not_own_file_text(top.path() + sep + name));
            outcome = REFUSED;
        }
        EXPECT_EQ(outcome, c.outcome);
        // Read by its name at once: the bytes are in the file when the call returns.
        if (!c.after.empty()) {
            EXPECT_EQ(read_file(at / name), c.after);
        }
        EXPECT_EQ(read_file(system_file), "система");
    }
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(at / "crash3.log")));
}

// The decision on the ownership seam's fake, which also stands for what only Windows shows (a
// DACL that lets Users change a folder the administrators own): a folder the seam does not call
// the program's own, and any link, is moved aside or refused, and never made the program's own
// in place; of its files only those the seam calls the program's own come along.
TEST_F(FolderHandleTest, WhatTheSeamDoesNotCallOwnIsMovedAsideOrRefusedNeverTakenOver) {
    test::FakeOwnership own;
    const fs::path elsewhere = tmp / "elsewhere";
    write_file(elsewhere / "keep.txt", "keep");
    const struct {
        const char* what;
        bool foreign;
        bool link;
    } cases[] = {
        {"the program's own", false, false},
        {"another owner, or rights for Users", true, false},
        {"a link (a junction)", false, true},
    };
    for (const auto& c : cases) {
        for (const NotOwn not_own : {NotOwn::move_aside, NotOwn::refuse}) {
            SCOPED_TRACE(std::string(c.what) + (not_own == NotOwn::refuse ? ", refused" : ", moved aside"));
            const fs::path at = tmp / "Kestrelink" / u8("папка");
            const std::string path = top.path() + sep + "папка";
            if (c.link) {
                if (!test::plant_link(elsewhere, at)) {
                    std::cout << "[  SKIPPED ] " << c.what << ": " << test::NO_LINKS << "\n";
                    continue;
                }
            } else {
                write_file(at / "config.json", "{}");
                write_file(at / "theirs.txt", "theirs");
            }
            own.foreign = {path + sep + "theirs.txt"};
            if (c.foreign) own.foreign.insert(path);
            const bool in_order = !c.foreign && !c.link;
            std::vector<MovedAside> moved;
            if (not_own == NotOwn::refuse && !in_order) {
                try {
                    top.own_folder("папка", not_own, &moved);
                    ADD_FAILURE() << "not refused";
                } catch (const PermissionError& e) {
                    EXPECT_EQ(e.what(), not_own_text(path));
                }
                EXPECT_EQ(top.names(), std::vector<std::string>{"папка"});
            } else {
                const FolderHandle folder = top.own_folder("папка", not_own, &moved);
                EXPECT_EQ(folder.path(), path);
                if (in_order) {
                    EXPECT_TRUE(moved.empty());
                    EXPECT_EQ(read_file(at / "theirs.txt"), "theirs") << "used as it is";
                } else {
                    ASSERT_EQ(moved.size(), 1u);
                    EXPECT_EQ(moved[0].path, path);
                    EXPECT_TRUE(moved[0].aside.starts_with(path + ".чужая-")) << moved[0].aside;
                    const std::vector<std::string> carried =
                        c.link ? std::vector<std::string>{} : std::vector<std::string>{"config.json"};
                    EXPECT_EQ(moved[0].carried, carried);
                    EXPECT_EQ(folder.names(), carried);
                    const fs::path aside = u8(moved[0].aside);
                    if (c.link)
                        EXPECT_TRUE(fs::is_symlink(aside) || fs::equivalent(aside, elsewhere));
                    else
                        EXPECT_EQ(read_file(aside / "theirs.txt"), "theirs");
                    std::vector<std::string> names = top.names();
                    std::sort(names.begin(), names.end());
                    EXPECT_EQ(names, (std::vector<std::string>{"папка", utf8_of(aside.filename())}));
                }
            }
            EXPECT_EQ(read_file(elsewhere / "keep.txt"), "keep");
            EXPECT_EQ(fs::directory_iterator(elsewhere)->path().filename(), "keep.txt");
            for (const std::string& name : top.names())
                top.remove_tree(name);
        }
    }
}

// Every refusal says why, with the folder named: that others may change it, that its rights could
// not be read, that someone else made it anew each time it was moved aside, or (Windows) that it
// could not be opened to be judged, a user holding it without letting anyone else in. Nothing in
// such a folder is used.
TEST_F(FolderHandleTest, EveryRefusalSaysWhy) {
    const fs::path at = tmp / "Kestrelink" / u8("папка");
    const std::string path = top.path() + sep + "папка";
    const std::string unreadable = os_error(EIO, path).what();
    int replaced = 0;
    struct Case {
        const char* what;
        NotOwn not_own;
        std::function<void(test::FakeOwnership&)> arrange;
        std::string said;  // the whole text, or its start and end around Windows' own words
        std::string said_end;
    };
    const Case cases[] = {
        {"others may change it", NotOwn::refuse, [&](test::FakeOwnership& own) { own.foreign.insert(path); },
         "папка «" + path + "» не защищена: её может подменить или изменить не только администратор", ""},
        {"its rights cannot be read", NotOwn::refuse, [&](test::FakeOwnership& own) { own.unreadable[path] = EIO; },
         "папка «" + path + "» не проверена: её права прочитать не удалось (" + unreadable + ")", ""},
        {"someone else makes it anew each time", NotOwn::move_aside,
         [&](test::FakeOwnership& own) {
             own.foreign.insert(path);
             // Whenever the program looks at it, its user has put it elsewhere and made another.
             own.on_is_own = [&](const std::string& asked) {
                 if (asked != path) return;
                 fs::rename(at, tmp / "Kestrelink" / u8("их-" + std::to_string(replaced++)));
                 fs::create_directory(at);
             };
         },
         "папка «" + path +
             "» не защищена: её может подменить или изменить не только администратор; каждый раз, когда её убирали в "
             "сторону, кто-то другой делал её заново: в ней ничего не используется, следующий запуск попробует снова",
         ""},
#ifdef _WIN32
        // Nothing about it could be judged, and nothing is claimed: the seam would call it foreign.
        {"a user holds it without sharing", NotOwn::move_aside,
         [&](test::FakeOwnership& own) { own.foreign.insert(path); },
         "папка «" + path + "» не проверена: открыть её не удалось ([WinError 32] ", "): в ней ничего не используется"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef _WIN32
        if (std::string(c.what) == "someone else makes it anew each time" && test::under_wine()) {
            // Wine opens a handle again by the name it was opened with, so the move goes to the
            // new folder at the name rather than the one held, which Windows never does.
            std::cout << "[  SKIPPED ] " << c.what << ": Wine reopens a renamed folder's handle by its old name\n";
            continue;
        }
#endif
        fs::create_directories(at);
        write_file(at / "config.json", "{}");
        std::vector<MovedAside> moved;
        std::string said = "<not refused>";
        {
            test::FakeOwnership own;
            c.arrange(own);
#ifdef _WIN32
            const bool unshared = std::string(c.what) == "a user holds it without sharing";
            HANDLE theirs = unshared ? CreateFileW(at.c_str(), FILE_LIST_DIRECTORY, 0, nullptr, OPEN_EXISTING,
                                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                                     : INVALID_HANDLE_VALUE;
            ASSERT_EQ(theirs != INVALID_HANDLE_VALUE, unshared);
#endif
            try {
                top.own_folder("папка", c.not_own, &moved);
            } catch (const PermissionError& e) {
                said = e.what();
            }
#ifdef _WIN32
            if (unshared) CloseHandle(theirs);
#endif
        }
        if (c.said_end.empty()) {
            EXPECT_EQ(said, c.said);
        } else {
            EXPECT_TRUE(said.starts_with(c.said)) << said;
            EXPECT_TRUE(said.ends_with(c.said_end)) << said;
        }
        // Nothing in it was used.
        for (const MovedAside& m : moved)
            EXPECT_TRUE(m.carried.empty()) << m.aside;
        for (const std::string& name : top.names())
            top.remove_tree(name);
    }
}

// A folder whose rights cannot be read is never used as the program's own: moved aside as any
// other, with the program's own files carried over.
TEST_F(FolderHandleTest, AFolderWhoseRightsCannotBeReadIsMovedAside) {
    test::FakeOwnership own;
    const fs::path at = tmp / "Kestrelink" / u8("папка");
    const std::string path = top.path() + sep + "папка";
    write_file(at / "config.json", "{\"lpd_port\": 616}");
    own.unreadable[path] = EACCES;
    std::vector<MovedAside> moved;
    const FolderHandle folder = top.own_folder("папка", NotOwn::move_aside, &moved);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].carried, std::vector<std::string>{"config.json"});
    EXPECT_EQ(folder.read_file("config.json"), "{\"lpd_port\": 616}");
    EXPECT_EQ(read_file(u8(moved[0].aside) / "config.json"), "{\"lpd_port\": 616}");
}

// The move is said the moment it happened and is in the caller's record by then; a file of the
// program's own that cannot be copied, or that others may not read (root's 0600, a DACL without
// Users' reading, renamed into the user's folder), is named with the reason, nothing half-copied
// is left, and the other files come along.
TEST_F(FolderHandleTest, AFileThatCannotBeCarriedIsNamedWithTheReasonAndTheRestComesAlong) {
    const fs::path at = tmp / "Kestrelink" / u8("папка");
    const std::string path = top.path() + sep + "папка";
    const std::string journal = path + sep + "jobs.jsonl";
    struct Case {
        const char* what;
        std::function<void(test::FakeOwnership&)> arrange;
        std::string reason_start;
    };
    const Case cases[] = {
        {"its rights cannot be read", [&](test::FakeOwnership& own) { own.unreadable[journal] = EIO; },
         os_error(EIO, journal).what()},
        {"others may not read it", [&](test::FakeOwnership& own) { own.owner_only.insert(journal); },
         FolderHandle::owner_only_text()},
        {"a folder stands at its name in the new folder",
         [&](test::FakeOwnership& own) {
             own.on_is_own = [&](const std::string& asked) {
                 if (asked == journal) fs::create_directory(at / "jobs.jsonl");
             };
         },
#ifdef _WIN32
         "[WinError 336] "},
#else
         "[Errno 21] "},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(at / "config.json", "{}");
        write_file(at / "jobs.jsonl", "{\"t\": \"journal\"}\n");
        test::FakeOwnership own;
        own.foreign.insert(path);
        c.arrange(own);
        test::LogCapture log;
        std::vector<MovedAside> moved;
        const FolderHandle folder = top.own_folder("папка", NotOwn::move_aside, &moved);
        ASSERT_EQ(moved.size(), 1u);
        const MovedAside& m = moved[0];
        EXPECT_EQ(m.carried, std::vector<std::string>{"config.json"});
        ASSERT_EQ(m.skipped.size(), 1u);
        EXPECT_EQ(m.skipped[0].name, "jobs.jsonl");
        EXPECT_TRUE(m.skipped[0].reason.starts_with(c.reason_start)) << m.skipped[0].reason;
        EXPECT_EQ(moved_aside_text(moved),
                  "Папки, которые мог менять не только администратор, убраны в сторону и "
                  "сделаны заново: " +
                      path + " → " + m.aside + " (перенесено: config.json; не перенесено: " + "jobs.jsonl — " +
                      m.skipped[0].reason + ")");
        EXPECT_FALSE(fs::is_regular_file(at / "jobs.jsonl")) << "no half copy";
        EXPECT_EQ(read_file(u8(m.aside) / "jobs.jsonl"), "{\"t\": \"journal\"}\n");
        // Said first, before anything was copied.
        const auto records = log.records();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].level, Level::Warning);
        EXPECT_EQ(records[0].message,
                  "Папка «" + path + "», которую мог менять не только администратор, убрана в сторону: " + m.aside);
        own.on_is_own = nullptr;
        for (const std::string& name : top.names())
            top.remove_tree(name);
    }
}

// Names a user chose in a folder moved aside stay on the warning's one line, carried or left
// behind: a line break (Linux) or a break a log viewer makes of U+2028 or NEL (Windows allows
// those in names) is shown escaped, and the file still comes along under its own name.
TEST_F(FolderHandleTest, NamesFromAMovedFolderStayOnTheWarningsOneLine) {
    test::FakeOwnership own;
    const fs::path at = tmp / "Kestrelink" / u8("папка");
    const std::string path = top.path() + sep + "папка";
    struct Case {
        std::string name, shown;
        bool readable;
    };
    std::vector<Case> cases = {
        {"настройки\u2028 ERROR Подделка.json", "настройки\\u2028 ERROR Подделка.json", true},
        {"ключ\u0085 ERROR Подделка.pem", "ключ\\x85 ERROR Подделка.pem", false},
    };
#ifndef _WIN32
    cases.push_back({"x\r\n01.01.2024 00:00:00 ERROR Подделка", "x\\r\\n01.01.2024 00:00:00 ERROR Подделка", true});
    cases.push_back({"y\n01.01.2024 00:00:00 ERROR Ключ", "y\\n01.01.2024 00:00:00 ERROR Ключ", false});
#endif
    own.foreign.insert(path);
    for (const Case& c : cases) {
        write_file(at / u8(c.name), c.name);
        if (!c.readable) own.owner_only.insert(path + sep + c.name);
    }
    test::LogCapture log;
    std::vector<MovedAside> moved;
    const FolderHandle folder = top.own_folder("папка", NotOwn::move_aside, &moved);
    ASSERT_EQ(moved.size(), 1u);
    const std::string text = moved_aside_text(moved);
    {
        MovedAsideWarning warning;
        warning.list = moved;
    }
    EXPECT_EQ(splitlines(text).size(), 1u) << text;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        if (c.readable) {
            EXPECT_NE(text.find(c.shown), std::string::npos) << text;
            EXPECT_EQ(folder.read_file(c.name), c.name);
        } else {
            EXPECT_NE(text.find(c.shown + " — " + FolderHandle::owner_only_text()), std::string::npos) << text;
            EXPECT_FALSE(folder.exists(c.name));
        }
    }
    const auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].message, text);
    for (const auto& r : records)
        EXPECT_EQ(splitlines(r.message).size(), 1u) << r.message;
}

// Every file the program writes in its own folder, by each way it writes one, is read by all who
// read its files (the real seam), so that it comes along when its folder is ever moved aside: a
// file the program wrote for the administrators alone would be left behind as someone else's.
TEST_F(FolderHandleTest, WhatTheProgramWritesInItsOwnFolderOthersMayRead) {
    const FolderHandle data = FolderHandle::own((tmp / "Kestrelink" / u8("данные")).string(), NotOwn::refuse);
    const std::string at = data.path() + sep;
    write_file_atomic(at + "config.json", "{}");
    append_file(at + "jobs.jsonl", "{}\n");
    data.append_own_file("crash.log", "crash\r\n");
    open_log_file(at + "kestrelink.log")->emit("record");
    for (const char* name : {"config.json", "jobs.jsonl", "crash.log", "kestrelink.log"}) {
        SCOPED_TRACE(name);
        try {
            const std::optional<std::string> bytes = data.read_own_file(name);
            ASSERT_TRUE(bytes.has_value());
            EXPECT_FALSE(bytes->empty());
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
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

// What someone other than the program may have put at a name before the program came, and
// whether the program's own settings file (root's, 0644, as an earlier version wrote it) lies
// inside beside a file of that user's, a folder and a link.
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
    {"a file of another user",
     [](const fs::path& at, const fs::path&) {
         write_file(at, "theirs");
         ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
     }},
};

void fill_as_earlier_version_and_user(const fs::path& at, const fs::path& elsewhere) {
    if (!fs::is_directory(fs::symlink_status(at))) return;
    write_file(at / "settings.json", "{\"earlier\": true}");
    ASSERT_EQ(::chmod((at / "settings.json").c_str(), 0644), 0);
    write_file(at / "version.dll", "theirs");
    ASSERT_EQ(::chown((at / "version.dll").c_str(), 65534, 65534), 0);
    fs::create_directory(at / "inner");
    write_file(at / "inner" / "settings.json", "{}");
    fs::create_symlink(elsewhere / "keep.txt", at / "keep.json");
}

// A folder of the program's own is made with its owner and mode. One found in others' hands is
// never made the program's own in place: whoever holds it open keeps what they hold, and a new
// folder stands at the name, with only the program's own files of the old one copied in; the old
// one lies aside under the name given (a link as itself, its target untouched). Or it is
// refused without a change.
TEST_F(FolderHandleTest, OwnFoldersAreMadeMovedAsideOrRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make";
    const fs::path elsewhere = tmp / "elsewhere";
    write_file(elsewhere / "keep.txt", "keep");
    const mode_t old = ::umask(077);
    for (const Plant& p : FOLDER_PLANTS) {
        SCOPED_TRACE(p.what);
        const bool planted = std::string(p.what) != "nothing";
        const bool folder = std::string(p.what).starts_with("a folder");
        const fs::path at = tmp / "Kestrelink" / u8("свой");
        p.put(at, elsewhere);
        fill_as_earlier_version_and_user(at, elsewhere);
        // The user keeps it open, as a handle of theirs on Windows would be.
        const int theirs = ::open(at.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        ASSERT_EQ(theirs >= 0, planted);
        std::vector<MovedAside> moved;
        const FolderHandle own = top.own_folder("свой", NotOwn::move_aside, &moved);
        const Standing s = standing_of(at);
        EXPECT_FALSE(s.link);
        EXPECT_EQ(s.owner, ::geteuid());
        EXPECT_EQ(s.mode, 0755u);
        EXPECT_EQ(own.final_path(), fs::canonical(at).string());
        if (planted) {
            ASSERT_EQ(moved.size(), 1u);
            EXPECT_EQ(moved[0].path, own.path());
            EXPECT_TRUE(moved[0].aside.starts_with(own.path() + ".чужая-")) << moved[0].aside;
            EXPECT_EQ(moved[0].aside.size(), own.path().size() + std::string(".чужая-").size() + 8);
            // What lies aside is what the user had, and the new folder is another.
            struct stat st {};
            ASSERT_EQ(::lstat(moved[0].aside.c_str(), &st), 0);
            EXPECT_EQ(st.st_ino, test::inode_of(theirs));
            struct stat now {};
            ASSERT_EQ(::stat(at.c_str(), &now), 0);
            EXPECT_NE(now.st_ino, test::inode_of(theirs));
            EXPECT_EQ(moved[0].carried,
                      folder ? std::vector<std::string>{"settings.json"} : std::vector<std::string>{});
            EXPECT_EQ(own.names(), moved[0].carried);
            if (folder) {
                EXPECT_EQ(read_file(at / "settings.json"), "{\"earlier\": true}");
                EXPECT_EQ(read_file(fs::path(moved[0].aside) / "version.dll"), "theirs");
                EXPECT_EQ(read_file(fs::path(moved[0].aside) / "settings.json"), "{\"earlier\": true}");
            }
            ::close(theirs);
        } else {
            EXPECT_TRUE(moved.empty());
        }
        // A second look finds it in order.
        moved.clear();
        top.own_folder("свой", NotOwn::refuse, &moved);
        EXPECT_TRUE(moved.empty());

        const fs::path refused_at = tmp / "Kestrelink" / u8("чужой");
        p.put(refused_at, elsewhere);
        const Standing before = planted ? standing_of(refused_at) : Standing{};
        if (planted) {
            try {
                top.own_folder("чужой", NotOwn::refuse);
                ADD_FAILURE() << "not refused";
            } catch (const PermissionError& e) {
                EXPECT_EQ(e.what(), not_own_text(top.path() + "/чужой"));
            } catch (const OsError& e) {
                EXPECT_EQ(e.code, ENOTDIR) << "only what is no folder at all is no PermissionError";
            }
            const Standing after = standing_of(refused_at);
            EXPECT_EQ(std::tie(after.owner, after.mode, after.link), std::tie(before.owner, before.mode, before.link));
        } else {
            top.own_folder("чужой", NotOwn::refuse);
            EXPECT_EQ(standing_of(refused_at).mode, 0755u);
        }
        EXPECT_EQ(read_file(elsewhere / "keep.txt"), "keep");
        for (const std::string& name : top.names())
            top.remove_tree(name);
    }
    ::umask(old);
}

// A folder that cannot be moved aside (here a mount point, which even root cannot rename) is
// refused with the path named, and nothing is made or used in its place.
TEST_F(FolderHandleTest, AFolderThatCannotBeMovedAsideIsRefused) {
    const fs::path at = tmp / "Kestrelink" / u8("занятая");
    fs::create_directory(at);
    const std::optional<int> r = test::with_mount_point(at, [&] {
        // Opened inside the namespace: a handle from before sees the folder beneath the mount.
        const FolderHandle parent = FolderHandle::open_trusted(top.path());
        std::vector<MovedAside> moved;
        try {
            parent.own_folder("занятая", NotOwn::move_aside, &moved);
            return 1;
        } catch (const PermissionError& e) {
            const std::string what = e.what();
            const bool named = what.starts_with(not_own_text(utf8_of(at)) + ", и убрать её в сторону не удалось (") &&
                               what.find("[Errno 16]") != std::string::npos;
            const bool untouched = moved.empty() && parent.names() == std::vector<std::string>{"занятая"} &&
                                   fs::is_empty(at) && standing_of(at).mode == 0777u;
            return named && untouched ? 0 : 2;
        }
    });
    if (!r) GTEST_SKIP() << test::NO_MOUNTS;
    EXPECT_EQ(*r, 0);
}
// A folder whose rights cannot be read, and that cannot be moved aside either, is refused with both
// reasons.
TEST_F(FolderHandleTest, AFolderWhoseRightsCannotBeReadAndThatCannotBeMovedSaysBoth) {
    const fs::path at = tmp / "Kestrelink" / u8("занятая");
    fs::create_directory(at);
    const std::string path = utf8_of(at);
    const std::optional<int> r = test::with_mount_point(at, [&] {
        test::FakeOwnership own;
        own.unreadable[path] = EIO;
        const FolderHandle parent = FolderHandle::open_trusted(top.path());
        try {
            parent.own_folder("занятая", NotOwn::move_aside);
            return 1;
        } catch (const PermissionError& e) {
            const std::string what = e.what();
            const bool both = what.starts_with("папка «" + path + "» не проверена: её права прочитать не удалось (" +
                                               os_error(EIO, path).what() + "), и убрать её в сторону не удалось (") &&
                              what.find("[Errno 16]") != std::string::npos &&
                              what.ends_with("): в ней ничего не используется");
            return both ? 0 : 2;
        }
    });
    if (!r) GTEST_SKIP() << test::NO_MOUNTS;
    EXPECT_EQ(*r, 0);
}

// A new folder `p` holding config.json with `text` (empty when there is none): the program's own
// (this process's user, mode 0755, the file 0644), or someone else's, the file theirs too: another
// user's where this test may give it away (root), else one everyone may change.
void folder_with_config(const fs::path& p, bool own, const std::string& text) {
    ASSERT_TRUE(fs::create_directory(p));
    ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
    if (!text.empty()) {
        write_file(p / "config.json", text);
        ASSERT_EQ(::chmod((p / "config.json").c_str(), 0644), 0);
        if (!own && test::give_to_other_owner(p / "config.json")) {
            ASSERT_EQ(::chmod((p / "config.json").c_str(), 0666), 0);
        }
    }
    if (!own && test::give_to_other_owner(p)) {
        ASSERT_EQ(::chmod(p.c_str(), 0777), 0);
    }
}

std::vector<std::string> warnings(const test::LogCapture& log) {
    std::vector<std::string> out;
    for (const test::LogCapture::Record& r : log.records())
        if (r.level == Level::Warning) out.push_back(r.message);
    return out;
}

// «папка» in `folder` and «другая» beside it, which someone who may rename things there
// exchanges for «папка» when the seam is first asked about it: the folder held and judged then
// lies at «другая», and the name gives the other one (nothing, when there was no «другая»). Every
// entry is judged by its real owner and rights.
class ExchangedWhenJudged {
public:
    explicit ExchangedWhenJudged(const FolderHandle& folder)
        : path(folder.path() + "/папка"), at(u8(path)), other(u8(folder.path() + "/другая")) {
        own.real_owners = true;
        own.on_is_own = [this](const std::string& asked) {
            if (asked != path || exchanged_) return;
            exchanged_ = true;
            const unsigned how = fs::exists(other) ? RENAME_EXCHANGE : RENAME_NOREPLACE;
            ASSERT_EQ(::renameat2(AT_FDCWD, at.c_str(), AT_FDCWD, other.c_str(), how), 0);
        };
    }
    bool exchanged() const { return exchanged_; }
    // The entries that lie aside of «папка», and the path of the one that is `entry`.
    std::set<ino_t> asides() const {
        std::set<ino_t> out;
        for (const fs::directory_entry& e : fs::directory_iterator(at.parent_path()))
            if (utf8_of(e.path().filename()).starts_with(std::string("папка") + ASIDE_MARK))
                out.insert(test::inode_at(e.path()));
        return out;
    }
    std::string aside_path(ino_t entry) const {
        for (const fs::directory_entry& e : fs::directory_iterator(at.parent_path()))
            if (test::inode_at(e.path()) == entry) return utf8_of(e.path());
        return {};
    }

    test::FakeOwnership own;
    const std::string path;
    const fs::path at, other;

private:
    bool exchanged_ = false;
};

// The entries a test puts at «папка» in turn: the one exchanged in for the folder judged, and the
// one made at the name after the move aside; or a folder the program makes anew.
enum class Entry { swapped, remade, made_anew };

// What is said at once of an entry that lies aside of «папка».
enum class Said {
    mistaken,    // it went aside in place of the one judged, someone else's
    exchanged,   // it took the name meanwhile, and was exchanged for the folder going back
    moved,       // it was judged someone else's and moved aside
    left_aside,  // a folder of the program's own, left aside beside another at the name
};

struct Warned {
    Said said;
    Entry of;
};

std::string said_text(Said said, const std::string& path, const std::string& aside) {
    switch (said) {
        case Said::mistaken:
            return "На месте папки «" + path +
                   "» оказалась другая, не программы, и она убрана в сторону вместо проверенной; из неё ничего не "
                   "перенесено: " +
                   aside;
        case Said::exchanged:
            return "На месте папки «" + path +
                   "» оказалась другая, и она по ошибке была убрана в сторону; на место она вернулась в обмен на "
                   "то, что успели туда поставить, и теперь в стороне лежит оно: " +
                   aside;
        case Said::moved:
            return "Папка «" + path + "», которую мог менять не только администратор, убрана в сторону: " + aside;
        case Said::left_aside:
            return "Папка программы, по ошибке убранная с места «" + path + "», оставлена в стороне: " + aside +
                   "; на этом месте уже стоит другая папка программы, и используется она";
    }
    return {};
}

// How the entries end: the one in use at «папка» with its config.json ("" for a folder made anew,
// which holds nothing), the caller's record of those moved aside, in order, what is said at once,
// in order, and the entries that lie aside.
struct Outcome {
    Entry in_use;
    std::string settings;
    std::vector<Entry> recorded;
    std::vector<Warned> said;
    std::set<Entry> aside;
};

// Checks `want` against what `own_folder` returned (`folder`, `moved`, `log`), the entries put at
// «папка» being `entries`. Nothing is taken from an entry moved aside, and besides the entries
// aside only «папка» and «другая» are left.
void expect_outcome(const ExchangedWhenJudged& user, const std::map<Entry, ino_t>& entries, const FolderHandle& folder,
                    const std::vector<MovedAside>& moved, const test::LogCapture& log, const Outcome& want) {
    if (want.in_use == Entry::made_anew) {
        EXPECT_TRUE(folder.names().empty()) << "made anew";
        const Standing s = standing_of(user.at);
        EXPECT_EQ(s.owner, ::geteuid());
        EXPECT_EQ(s.mode, 0755u);
    } else {
        EXPECT_EQ(test::inode_at(user.at), entries.at(want.in_use)) << "at its name, and used";
        EXPECT_EQ(folder.read_file("config.json"), want.settings);
    }
    ASSERT_EQ(moved.size(), want.recorded.size());
    for (size_t i = 0; i < moved.size(); ++i) {
        EXPECT_EQ(moved[i].path, user.path);
        EXPECT_EQ(test::inode_at(moved[i].aside), entries.at(want.recorded[i])) << i;
        EXPECT_TRUE(moved[i].carried.empty()) << i;
        EXPECT_TRUE(moved[i].skipped.empty()) << i;
    }
    std::vector<std::string> said;
    for (const Warned& w : want.said)
        said.push_back(said_text(w.said, user.path, user.aside_path(entries.at(w.of))));
    EXPECT_EQ(warnings(log), said);
    std::set<ino_t> aside;
    for (const Entry e : want.aside)
        aside.insert(entries.at(e));
    EXPECT_EQ(user.asides(), aside);
    const auto left = std::distance(fs::directory_iterator(user.at.parent_path()), fs::directory_iterator());
    EXPECT_EQ(static_cast<size_t>(left), 2 + aside.size()) << "an empty folder that gave way is gone";
}

// Someone who may rename things beside the folder exchanges it for another between the moment it
// is held and judged and the moment it is moved: the name then gives the other one. The move is
// checked against the folder held, and what went in its stead goes back only when it is a folder
// of the program's own, used then as it is. One of someone else's stays aside, named at once and
// in the record, with nothing taken from it, and a new folder is made; so is one when the folder
// held went and nothing took its name (another start moved it aside first). The folder held
// stays where its user put it.
TEST_F(FolderHandleTest, AFolderExchangedBeforeTheMoveGoesBackOnlyWhenItIsTheProgramsOwn) {
    enum class Swapped { nothing, users, own };
    const struct {
        const char* what;
        Swapped swapped;  // what stood at «другая», its config.json "second"
        Outcome want;
    } cases[] = {
        {"the folder held went, and the name is free", Swapped::nothing, {Entry::made_anew, "", {}, {}, {}}},
        {"a user's folder went aside",
         Swapped::users,
         {Entry::made_anew, "", {Entry::swapped}, {{Said::mistaken, Entry::swapped}}, {Entry::swapped}}},
        {"a folder of the program's own went aside", Swapped::own, {Entry::swapped, "second", {}, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExchangedWhenJudged user(top);
        folder_with_config(user.at, false, "first");
        if (c.swapped != Swapped::nothing) folder_with_config(user.other, c.swapped == Swapped::own, "second");
        const ino_t judged = test::inode_at(user.at), swapped = test::inode_at(user.other);
        test::LogCapture log;
        std::vector<MovedAside> moved;
        const FolderHandle folder = top.own_folder("папка", NotOwn::move_aside, &moved);
        ASSERT_TRUE(user.exchanged());

        EXPECT_EQ(test::inode_at(user.other), judged) << "the one exchanged away stays where its user put it";
        EXPECT_EQ(read_file(user.other / "config.json"), "first");
        expect_outcome(user, {{Entry::swapped, swapped}}, folder, moved, log, c.want);
        for (const std::string& name : top.names())
            top.remove_tree(name);
    }
}

// Two starts at once beside a user who makes the folder anew whenever it is gone: the move aside
// takes another entry than the one judged, and before that one can go back, the name is taken
// again, by the user or by another start's new folder. Only a folder of the program's own goes
// back, and what stands at the name is moved aside only when it was judged not the program's own:
// a user's entry there is exchanged for it and lies aside, named. Of two folders of the program's
// own an empty one is removed (a start that lost its new folder before it could open it made
// another; one that writes by the path made the name anew while its folder was away); else the
// one at the name stays in use with its settings, and the one the move took by mistake is left
// aside with a warning. A user's entry that the move took by mistake stays aside, named, and the
// name is judged again. Nothing is taken from a user's entry, and the folder held stays where its
// user put it.
TEST_F(FolderHandleTest, TwoStartsAndAUserRemakingTheFolderNeverStrandAFolderInUse) {
    const struct {
        const char* what;
        // What the move took by mistake and what took the name then: a folder of the program's
        // own (another start's), else a user's, each with its config.json ("": none, it is empty).
        bool swapped_own;
        const char* swapped_config;
        bool remade_own;
        const char* remade_config;
        Outcome want;
    } cases[] = {
        {"another start's folder went aside, a user took the name",
         true,
         "swapped",
         false,
         "remade",
         {Entry::swapped, "swapped", {Entry::remade}, {{Said::exchanged, Entry::remade}}, {Entry::remade}}},
        {"a user's folder went aside, a user took the name",
         false,
         "swapped",
         false,
         "remade",
         {Entry::made_anew,
          "",
          {Entry::swapped, Entry::remade},
          {{Said::mistaken, Entry::swapped}, {Said::moved, Entry::remade}},
          {Entry::swapped, Entry::remade}}},
        {"a user's folder went aside, another start made its folder there",
         false,
         "swapped",
         true,
         "remade",
         {Entry::remade, "remade", {Entry::swapped}, {{Said::mistaken, Entry::swapped}}, {Entry::swapped}}},
        {"another start's folder went aside, a third start made its folder there",
         true,
         "swapped",
         true,
         "remade",
         {Entry::remade, "remade", {}, {{Said::left_aside, Entry::swapped}}, {Entry::swapped}}},
        {"a start's empty new folder went aside, the start made another there",
         true,
         "",
         true,
         "remade",
         {Entry::remade, "remade", {}, {}, {}}},
        {"a start's folder went aside, the start made the name anew by its path",
         true,
         "swapped",
         true,
         "",
         {Entry::swapped, "swapped", {}, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExchangedWhenJudged user(top);
        folder_with_config(user.at, false, "judged");
        folder_with_config(user.other, c.swapped_own, c.swapped_config);
        ino_t remade = 0;
        user.own.on_between_moves = [&](const std::string& from) {
            if (from != user.path || remade != 0) return;
            folder_with_config(user.at, c.remade_own, c.remade_config);
            remade = test::inode_at(user.at);
        };
        const ino_t judged = test::inode_at(user.at), swapped = test::inode_at(user.other);
        test::LogCapture log;
        std::vector<MovedAside> moved;
        const FolderHandle folder = top.own_folder("папка", NotOwn::move_aside, &moved);
        ASSERT_TRUE(user.exchanged());
        ASSERT_NE(remade, 0u);

        EXPECT_EQ(test::inode_at(user.other), judged) << "the one exchanged away stays where its user put it";
        EXPECT_EQ(read_file(user.other / "config.json"), "judged");
        expect_outcome(user, {{Entry::swapped, swapped}, {Entry::remade, remade}}, folder, moved, log, c.want);
        for (const std::string& name : top.names())
            top.remove_tree(name);
    }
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
    // The program's own settings in it, as an earlier version wrote them, beside a file of the
    // Users' (inheriting the folder's rights).
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorA(own_rights.c_str(), SDDL_REVISION_1, &sd, nullptr));
    SECURITY_ATTRIBUTES own_file_rights{sizeof own_file_rights, sd, FALSE};
    HANDLE settings = CreateFileW((open / "config.json").c_str(), GENERIC_WRITE, 0, &own_file_rights, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(sd);
    ASSERT_NE(settings, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    ASSERT_TRUE(WriteFile(settings, "{}", 2, &wrote, nullptr));
    CloseHandle(settings);
    write_file(open / "theirs.txt", "theirs");
    const std::string before = security_of(open);
    EXPECT_THROW(data.own_folder("открытая", NotOwn::refuse), PermissionError);
    EXPECT_EQ(security_of(open), before);

    // Moved aside by its handle, made anew with the program's owner and rights in the call that
    // makes it; only the program's own file comes along.
    std::vector<MovedAside> moved;
    const FolderHandle made_anew = data.own_folder("открытая", NotOwn::move_aside, &moved);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].path, made_anew.path());
    EXPECT_TRUE(moved[0].aside.starts_with(made_anew.path() + ".чужая-")) << moved[0].aside;
    EXPECT_EQ(moved[0].carried, std::vector<std::string>{"config.json"});
    EXPECT_EQ(security_of(open), own_rights);
    EXPECT_EQ(made_anew.names(), std::vector<std::string>{"config.json"});
    EXPECT_EQ(read_file(open / "config.json"), "{}");
    const fs::path aside = u8(moved[0].aside);
    EXPECT_EQ(security_of(aside), before);
    EXPECT_EQ(read_file(aside / "theirs.txt"), "theirs");
    EXPECT_EQ(read_file(aside / "config.json"), "{}");

    // What is made inside inherits the folder's rights, and is the program's own.
    NewFile f = data.create_file("config.json");
    f.close();
    EXPECT_TRUE(data.own_file("config.json"));
}

// A user who holds the folder open without letting it be moved (no delete sharing) keeps the
// program from moving it: the folder is refused with its path named, and nothing is made in its
// place.
TEST_F(FolderHandleTest, AUsersHandleWithoutDeleteSharingRefusesTheMove) {
    test::FakeOwnership own;
    const fs::path at = tmp / "Kestrelink" / u8("занятая");
    fs::create_directory(at);
    own.foreign = {top.path() + sep + "занятая"};
    HANDLE theirs = CreateFileW(at.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(theirs, INVALID_HANDLE_VALUE);
    std::vector<MovedAside> moved;
    try {
        top.own_folder("занятая", NotOwn::move_aside, &moved);
        ADD_FAILURE() << "not refused";
    } catch (const PermissionError& e) {
        const std::string what = e.what();
        EXPECT_TRUE(what.starts_with(not_own_text(top.path() + sep + "занятая") +
                                     ", и убрать её в сторону не удалось ([WinError 32]"))
            << what;
    }
    CloseHandle(theirs);
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(top.names(), std::vector<std::string>{"занятая"});
}
#endif
}  // namespace
}  // namespace kestrelink::platform
