#include "common/data_folder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "fakes/fake_ownership.h"
#include "platform/folder_handle.h"
#include "support/links.h"
#include "support/log_capture.h"
#ifndef _WIN32
#include "support/access_acl.h"
#include "support/mount_point.h"
#include "support/name_exchanger.h"
#endif
#include "support/moved_aside.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file_open.h"
#include "util/text.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

#ifndef _WIN32
uid_t owner_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_uid;
}

void give_to_nobody(const fs::path& p) {
    ASSERT_EQ(::lchown(p.c_str(), 65534, 65534), 0) << p;
}
#endif

class DataFolderTest : public ::testing::Test {
protected:
    test::TempDir tmp;
    fs::path data = tmp / "Kestrelink";
    test::ScopedEnv env;
    void SetUp() override { env.set("KESTRELINK_DIR", utf8_of(data)); }
};

// The separator of the paths the program names.
const std::string SEP{static_cast<char>(fs::path::preferred_separator)};

// The warning's own text up to the new name of the folder moved aside.
std::string moved_text(const fs::path& folder) {
    return "Папки, которые мог менять не только администратор, убраны в сторону и сделаны заново: " + utf8_of(folder) +
           " → " + utf8_of(folder) + ".чужая-";
}

using test::aside_named;
#ifndef _WIN32
using test::inode_of;
#endif

#ifndef _WIN32
// The common honest case and a hostile one in one folder: a user made the data folder (the
// window of an earlier version did) and keeps it open, the service wrote its settings and journal
// there, and the user put a config of theirs, an installer's neighbour, a link for the log and
// folders beside them. The service gets a folder the user never had, with only its own files.
TEST_F(DataFolderTest, AFolderOfAUserIsMovedAsideAndOnlyTheServicesOwnFilesComeAlong) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make";
    const fs::path outside = tmp / "outside";
    write_file(outside / "secret.log", "secret");
    for (const char* sub : {"драйверы", "клиент"})
        fs::create_directories(data / sub);
    write_file(data / "обновления" / "version.dll", "theirs");
    write_file(data / "jobs.jsonl", "{\"t\": \"journal\"}\n");
    write_file(data / "config.json", "{\"lpd_port\": 616}");
    write_file(data / "config.json.tmp", "{\"admin_password\": \"planted\"}");
    fs::create_symlink(outside / "secret.log", data / "kestrelink.log");
    for (const char* p :
         {"", "драйверы", "клиент", "обновления", "обновления/version.dll", "config.json.tmp", "kestrelink.log"})
        give_to_nobody(*p ? data / p : data);
    const int theirs = ::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(theirs, 0);

    const std::string warning = secure_data_folder().warning;

    const fs::path aside = aside_named(warning, data);
    EXPECT_EQ(warning, moved_text(data) + aside.string().substr(aside.string().size() - 8) +
                           " (перенесено: config.json, jobs.jsonl)");
    struct stat now {
    }, moved{};
    ASSERT_EQ(::stat(data.c_str(), &now), 0);
    ASSERT_EQ(::stat(aside.c_str(), &moved), 0) << warning;
    EXPECT_NE(now.st_ino, inode_of(theirs)) << "the service runs in a folder the user never had";
    EXPECT_EQ(moved.st_ino, inode_of(theirs)) << "the user's folder lies under the name the warning gives";
    ::close(theirs);
    EXPECT_EQ(now.st_uid, ::geteuid());
    EXPECT_EQ(now.st_mode & 07777, 0755u);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(data))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"config.json", "jobs.jsonl"}));
    EXPECT_EQ(read_file(data / "config.json"), "{\"lpd_port\": 616}");
    EXPECT_EQ(read_file(data / "jobs.jsonl"), "{\"t\": \"journal\"}\n");
    EXPECT_EQ(owner_of(data / "config.json"), ::geteuid());
    EXPECT_EQ(fs::status(data / "config.json").permissions(), static_cast<fs::perms>(0644));
    // The user's things stay theirs, aside, and what the link pointed to is untouched.
    EXPECT_EQ(read_file(aside / "обновления" / "version.dll"), "theirs");
    EXPECT_EQ(read_file(aside / "config.json.tmp"), "{\"admin_password\": \"planted\"}");
    EXPECT_TRUE(fs::is_symlink(aside / "kestrelink.log"));
    EXPECT_EQ(read_file(outside / "secret.log"), "secret");

    EXPECT_EQ(secure_data_folder().warning, "");
}

TEST_F(DataFolderTest, AMissingFolderIsMadeTheServicesOwnWithoutAWarning) {
    const mode_t old = ::umask(077);
    EXPECT_EQ(secure_data_folder().warning, "");
    ::umask(old);
    EXPECT_EQ(owner_of(data), ::geteuid());
    EXPECT_EQ(fs::status(data).permissions(), static_cast<fs::perms>(0755));
    EXPECT_TRUE(fs::is_empty(data));
}

// Settings an earlier service run left in a folder a user made, while that user exchanges them
// with a file of theirs over and over: each file is judged and read through one handle, so the
// user's bytes never become the service's, and the warning names only what really came along.
TEST_F(DataFolderTest, AUserWhoExchangesFilesNeverGetsTheirBytesCarriedOver) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    const std::string service = "{\"lpd_port\": 616}", theirs = "{\"admin_password\": \"planted\"}";
    fs::permissions(tmp.path(), static_cast<fs::perms>(0755));
    const fs::path pd = tmp / "pd";
    data = pd / "Kestrelink";
    env.set("KESTRELINK_DIR", data.string());
    fs::create_directories(pd);
    fs::permissions(pd, static_cast<fs::perms>(01777));
    constexpr int ROUNDS = 300;
    int carried = 0, exchanged = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        for (const auto& e : fs::directory_iterator(pd))
            fs::remove_all(e.path());
        fs::create_directory(data);
        give_to_nobody(data);
        write_file(data / "theirs.json", theirs);
        give_to_nobody(data / "theirs.json");
        write_file(data / "config.json", service);
        fs::permissions(data / "config.json", static_cast<fs::perms>(0644));
        const test::NameExchanger user(data, "config.json", "theirs.json", 65534);

        const std::string warning = secure_data_folder().warning;

        const fs::path aside = aside_named(warning, data);
        ASSERT_FALSE(aside.empty()) << warning;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(data)) {
            names.push_back(e.path().filename().string());
            EXPECT_EQ(read_file(e.path()), service) << e.path();
            EXPECT_EQ(owner_of(e.path()), 0u) << e.path();
        }
        std::sort(names.begin(), names.end());
        const std::string list = names.empty() ? "ничего" : names.size() == 1 ? names[0] : names[0] + ", " + names[1];
        EXPECT_TRUE(warning.ends_with(aside.string() + " (перенесено: " + list + ")")) << warning;
        exchanged += std::count(names.begin(), names.end(), "theirs.json") > 0 ? 1 : 0;
        carried += names.empty() ? 0 : 1;
        if (HasFailure()) break;
    }
    std::cout << "[  INFO    ] the service's own file came along in " << carried << " of " << ROUNDS << " rounds, in "
              << exchanged << " of them under the user's name\n";
}

// A file of root's that a user renamed into the data folder they made: its mode, its group (the
// one the program's files get, or another), and whether an ACL refuses a user or a group whom the
// mode lets read.
struct Planted {
    mode_t mode;
    gid_t group = ::getegid();
    std::optional<test::AclName> refused = std::nullopt;
};

// What a start made of the folder the planted files lay in.
struct Secured {
    std::string warning;
    fs::path aside;
    std::set<std::string> carried;
};

// Under `umask`, the end of the warning after the moved folder's new name, and what came along.
struct CarryCase {
    mode_t umask;
    std::string tail;
    std::set<std::string> carried;
};

// A user made the data folder `data` on a ProgramData every user may add to and renamed `files`
// into it, each holding its own name; the service then starts under `umask`. Every copy must hold
// its name, keep the original's group and let no one read it more than the original did; what
// stayed behind lies aside as it was. None when the file system keeps no ACLs.
std::optional<Secured> secure_planted(const fs::path& data, const std::map<std::string, Planted>& files, mode_t umask) {
    constexpr uint32_t NOBODY = 65534;
    const fs::path pd = data.parent_path();
    fs::remove_all(pd);
    fs::create_directories(data);
    fs::permissions(pd, static_cast<fs::perms>(01777));
    give_to_nobody(data);
    for (const auto& [name, f] : files) {
        write_file(data / name, name);
        EXPECT_EQ(::chown((data / name).c_str(), 0, f.group), 0);
        EXPECT_EQ(::chmod((data / name).c_str(), f.mode), 0);
        if (f.refused && !test::refuse_in_acl(data / name, *f.refused, NOBODY)) return std::nullopt;
    }
    const mode_t old = ::umask(umask);
    Secured out{secure_data_folder().warning, {}, {}};
    ::umask(old);

    out.aside = aside_named(out.warning, data);
    EXPECT_FALSE(out.aside.empty()) << out.warning;
    for (const auto& e : fs::directory_iterator(data)) {
        const std::string name = e.path().filename().string();
        out.carried.insert(name);
        EXPECT_EQ(read_file(e.path()), name);
        struct stat copy {};
        EXPECT_EQ(::stat(e.path().c_str(), &copy), 0) << name;
        const Planted& was = files.at(name);
        EXPECT_EQ(copy.st_gid, was.group) << name << " is read by another group than before";
        EXPECT_EQ(copy.st_mode & 0077 & ~was.mode, 0u) << name << " is read by more than before";
    }
    // What stayed behind, and what came along, lies aside as it was.
    for (const auto& [name, f] : files) {
        struct stat left {};
        EXPECT_EQ(::stat((out.aside / name).c_str(), &left), 0) << name;
        EXPECT_EQ(left.st_mode & 07777, f.mode) << name;
    }
    return out;
}

// A user made the data folder on a ProgramData every user may add to and renamed files of root's
// into it. What comes along lets no one read it who could not read it before: the settings an
// earlier run wrote (0644) come along, while a key only root may read (0600) and one of root's
// group (0640) stay behind, named with the reason, whatever the umask: the program's own files are
// written 0644 under an owner-only umask too, so a copy of the key would be read by all.
// A name with a line break stays on the warning's one line.
TEST_F(DataFolderTest, AFileOthersMayNotReadStaysBehindAndNamesStayOnOneLine) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make";
    fs::permissions(tmp.path(), static_cast<fs::perms>(0755));
    data = tmp / "pd" / "Kestrelink";
    env.set("KESTRELINK_DIR", data.string());
    const std::string forged = "x\n01.01.2024 00:00:00 ERROR Подделка";
    const std::map<std::string, Planted> files = {
        {"config.json", {0644}}, {"ключ.pem", {0600}}, {"группа.pem", {0640}}, {forged, {0644}}};
    const std::string reason = platform::FolderHandle::owner_only_text();
    const CarryCase cases[] = {
        {022,
         " (перенесено: config.json, x\\n01.01.2024 00:00:00 ERROR Подделка; не перенесено: группа.pem — " + reason +
             ", ключ.pem — " + reason + ")",
         {"config.json", forged}},
        {077,
         " (перенесено: config.json, x\\n01.01.2024 00:00:00 ERROR Подделка; не перенесено: группа.pem — " + reason +
             ", ключ.pem — " + reason + ")",
         {"config.json", forged}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.umask);
        const std::optional<Secured> s = secure_planted(data, files, c.umask);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->warning, moved_text(data) + s->aside.string().substr(s->aside.string().size() - 8) + c.tail);
        EXPECT_EQ(text_lines(s->warning).size(), 1u);
        EXPECT_EQ(s->carried, c.carried);
    }
}

// Beyond the mode bits, what keeps others from reading a file keeps it behind too: an ACL that
// refuses a user or a group (a copy keeps no ACL), and a file of the service's group or another
// that others may not read: the program's files are read by all whatever the umask (027 here
// too), so a copy would be. The settings come along.
TEST_F(DataFolderTest, AFileThatAnACLOrItsGroupKeepsFromSomeStaysBehind) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another group need root";
    fs::permissions(tmp.path(), static_cast<fs::perms>(0755));
    data = tmp / "pd" / "Kestrelink";
    env.set("KESTRELINK_DIR", data.string());
    const std::map<std::string, Planted> files = {
        {"config.json", {0644}},
        {"acl-user.pem", {0644, ::getegid(), test::AclName::user}},
        {"acl-group.pem", {0644, ::getegid(), test::AclName::group}},
        {"своя-группа.pem", {0640}},
        {"чужая-группа.pem", {0640, 65534}},
    };
    const std::string reason = platform::FolderHandle::owner_only_text();
    const CarryCase cases[] = {
        {022,
         " (перенесено: config.json; не перенесено: acl-group.pem — " + reason + ", acl-user.pem — " + reason +
             ", своя-группа.pem — " + reason + ", чужая-группа.pem — " + reason + ")",
         {"config.json"}},
        {027,
         " (перенесено: config.json; не перенесено: acl-group.pem — " + reason + ", acl-user.pem — " + reason +
             ", своя-группа.pem — " + reason + ", чужая-группа.pem — " + reason + ")",
         {"config.json"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.umask);
        const std::optional<Secured> s = secure_planted(data, files, c.umask);
        if (!s) GTEST_SKIP() << test::NO_ACLS;

        EXPECT_EQ(s->warning, moved_text(data) + s->aside.string().substr(s->aside.string().size() - 8) + c.tail);
        EXPECT_EQ(s->carried, c.carried);
    }
}

// A data folder that cannot be moved aside (here a mount point, which even root cannot rename)
// stops the start with its path named; nothing in it is used.
TEST_F(DataFolderTest, AFolderThatCannotBeMovedAsideStopsTheStart) {
    fs::create_directories(data);
    const std::optional<int> r = test::with_mount_point(data, [&] {
        try {
            secure_data_folder().warning;
            return 1;
        } catch (const PermissionError& e) {
            const std::string what = e.what();
            return what.find("«" + data.string() + "»") != std::string::npos &&
                           what.find("убрать её в сторону не удалось") != std::string::npos && fs::is_empty(data)
                       ? 0
                       : 2;
        }
    });
    if (!r) GTEST_SKIP() << test::NO_MOUNTS;
    EXPECT_EQ(*r, 0);
}

#endif

// What only Windows shows, on the seam's fake: a folder or a file of the administrators whose
// rights let Users change it is as good as planted (but config.json, which stays where it is),
// and a file of theirs that Users may not read stays behind when its folder is moved aside.
TEST_F(DataFolderTest, WhatOthersMayChangeIsMovedAsideOrRemovedAsOnWindows) {
    const fs::path updates_dir = data / path_from_utf8("обновления");
    const std::string private_reason = platform::FolderHandle::owner_only_text();
    const struct {
        const char* what;
        std::vector<std::string> foreign;          // below the data folder; "" is the folder itself
        std::string warning_tail;                  // after the moved folder's new name
        std::set<std::string> left;                // in the data folder afterwards
        std::vector<std::string> owner_only = {};  // below the data folder, others may not read
    } cases[] = {
        {"a jobs.jsonl others may change", {"jobs.jsonl"}, "", {"config.json", "crash.log", "обновления"}},
        // The settings an administrator left are never removed: the read decides (common/config.h).
        {"a config.json others may change", {"config.json"}, "", {"config.json", "crash.log", "обновления"}},
        {"the data folder and its config.json", {"", "config.json"}, " (перенесено: crash.log)", {"crash.log"}},
        {"the updates folder",
         {"обновления", "обновления" + SEP + "version.dll"},
         " (перенесено: Kestrelink-1.4.0-setup.exe)",
         {"config.json", "crash.log", "обновления"}},
        {"the data folder, with a crash.log Users may not read",
         {""},
         " (перенесено: config.json; не перенесено: crash.log — " + private_reason + ")",
         {"config.json"},
         {"crash.log"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data);
        write_file(data / "config.json", "{}");
        if (c.foreign.front() == "jobs.jsonl") write_file(data / "jobs.jsonl", "{}");
        write_file(data / "crash.log", "crash");
        write_file(updates_dir / "version.dll", "theirs");
        write_file(updates_dir / "Kestrelink-1.4.0-setup.exe", "MZ");
        test::FakeOwnership own;
        for (const std::string& f : c.foreign)
            own.foreign.insert(f.empty() ? utf8_of(data) : utf8_of(data) + SEP + f);
        for (const std::string& f : c.owner_only)
            own.owner_only.insert(utf8_of(data) + SEP + f);

        const std::string warning = secure_data_folder().warning;

        const bool updates = c.foreign.front() == "обновления";
        const bool in_place = c.foreign.front() == "jobs.jsonl" || c.foreign.front() == "config.json";
        const fs::path moved = in_place ? fs::path() : updates ? updates_dir : data;
        if (c.foreign.front() == "config.json") {
            EXPECT_EQ(warning, "");
            EXPECT_EQ(read_file(data / "config.json"), "{}");
        } else if (moved.empty()) {
            EXPECT_EQ(warning, "В папке данных " + utf8_of(data) + " чужое удалено и не использовано: jobs.jsonl");
        } else {
            const std::string aside = utf8_of(aside_named(warning, moved));
            EXPECT_EQ(warning, moved_text(moved) + aside.substr(aside.size() - 8) + c.warning_tail);
            EXPECT_TRUE(fs::is_directory(path_from_utf8(aside))) << warning;
        }
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(data))
            if (utf8_of(e.path().filename()).find(".чужая-") == std::string::npos)
                names.insert(utf8_of(e.path().filename()));
        EXPECT_EQ(names, c.left);
        EXPECT_EQ(
            read_file(c.left.contains("crash.log") ? data / "crash.log" : aside_named(warning, data) / "crash.log"),
            "crash");
        if (updates) {
            EXPECT_FALSE(fs::exists(updates_dir / "version.dll"));
            EXPECT_EQ(read_file(updates_dir / "Kestrelink-1.4.0-setup.exe"), "MZ");
        }
    }
}

// What an administrator left in the service's own folder is never removed at the start: at
// config.json whatever stands there (the read then takes it or ends the start, saying why), and
// another name they gave one of the program's files, a copy by a hard link. Anything else that is
// none of the program's own at another of its names still goes.
TEST_F(DataFolderTest, TheSettingsAndTheCopiesAnAdministratorLeftStayAtTheStart) {
    const fs::path outside = tmp / "elsewhere.json";
    write_file(outside, "{\"lpd_port\": 616}");
    struct Case {
        const char* what;
        std::string name;                                   // in the data folder
        std::function<std::optional<std::string>()> plant;  // why it cannot be made here
        std::string removed;                                // the start's warning names it removed
    };
    const auto second_name = [&](const std::string& name) {
        return [this, name]() -> std::optional<std::string> {
            write_file(data / name, "{\"записи\": 1}\r\n");
            fs::create_hard_link(data / name, data / (name + ".копия"));
            return std::nullopt;
        };
    };
    const auto link_at = [&](const std::string& name, const fs::path& target) {
        return [this, name, target]() -> std::optional<std::string> {
            if (!test::plant_link(target, data / name)) return test::NO_LINKS;
            return std::nullopt;
        };
    };
    const Case cases[] = {
        {"config.json, a second name", "config.json", second_name("config.json"), ""},
        {"jobs.jsonl, a second name", "jobs.jsonl", second_name("jobs.jsonl"), ""},
        {"kestrelink.log, a second name", "kestrelink.log", second_name("kestrelink.log"), ""},
        {"kestrelink.log.1, a second name", "kestrelink.log.1", second_name("kestrelink.log.1"), ""},
        {"config.json, a link", "config.json", link_at("config.json", outside), ""},
        {"config.json, a link to nowhere", "config.json", link_at("config.json", tmp / "нет"), ""},
        {"config.json, a folder", "config.json",
         [this]() -> std::optional<std::string> {
             write_file(data / "config.json" / "entry", "x");
             return std::nullopt;
         },
         ""},
#ifndef _WIN32
        {"config.json, a pipe", "config.json",
         [this]() -> std::optional<std::string> {
             if (::mkfifo((data / "config.json").c_str(), 0644) != 0) return "mkfifo failed";
             return std::nullopt;
         },
         ""},
        {"config.json, another user's", "config.json",
         [this]() -> std::optional<std::string> {
             if (::geteuid() != 0) return "another user's file needs root to make";
             write_file(data / "config.json", "{}");
             give_to_nobody(data / "config.json");
             return std::nullopt;
         },
         ""},
#endif
        {"jobs.jsonl, a link", "jobs.jsonl", link_at("jobs.jsonl", outside), "jobs.jsonl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data);
        fs::create_directories(data);
        if (const std::optional<std::string> why = c.plant()) {
            std::cout << "skipped: " << c.what << ": " << *why << "\n";
            continue;
        }
        const fs::path at = data / path_from_utf8(c.name);
        const fs::file_status before = fs::symlink_status(at);
        const std::set<std::string> names = test::names_in(data);
        const std::optional<fs::path> target =
            fs::is_symlink(before) ? std::optional(fs::read_symlink(at)) : std::nullopt;

        const std::string warning = secure_data_folder().warning;

        if (c.removed.empty()) {
            EXPECT_EQ(warning, "");
            EXPECT_EQ(test::names_in(data), names);
            EXPECT_EQ(fs::symlink_status(at).type(), before.type());
        } else {
            EXPECT_EQ(warning, "В папке данных " + utf8_of(data) + " чужое удалено и не использовано: " + c.removed);
            EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
        }
        if (fs::is_regular_file(fs::symlink_status(at)) && fs::exists(data / (c.name + ".копия"))) {
            EXPECT_EQ(read_file(at), "{\"записи\": 1}\r\n");
            EXPECT_EQ(read_file(data / (c.name + ".копия")), "{\"записи\": 1}\r\n");
        }
        if (target && c.removed.empty()) {
            EXPECT_EQ(fs::read_symlink(at), *target);
        }
#ifndef _WIN32
        if (std::string(c.what).ends_with("another user's")) {
            EXPECT_EQ(owner_of(at), 65534u);
        }
#endif
    }
    EXPECT_EQ(read_file(outside), "{\"lpd_port\": 616}");
}

// A process killed while it wrote the copy of a config.json that did not read leaves that copy's
// temporary, which holds what config.json held, the administrator's password among it. The next
// start removes it; a name of any other form stays, whatever it resembles.
TEST_F(DataFolderTest, ACopysTemporaryThatAKilledWriterLeftIsGoneAtTheNextStart) {
    test::FakeOwnership own;
    const std::string held = "{\"admin_password\": \"Пароль\", \"lpd_port\": 5";
    write_file(data / "config.json", held);
    write_file(data / "config.json.bad", "an older copy");
    const std::set<std::string> stay = {
        "config.json",
        "config.json.bad",
        "config.json.bad.копия.tmp",
        "config.json.bad.0123456789AB.tmp",
        "config.json.bad.0123456789ab.tmp.old",
        "config.json.bad.0123456789abc.tmp",
        "заметки.0123456789ab.tmp",
    };
    for (const std::string& name : stay)
        if (!fs::exists(data / path_from_utf8(name))) write_file(data / path_from_utf8(name), "theirs");
    for (const char* left : {"config.json.bad.0123456789ab.tmp", "config.json.bad.fedcba987654.tmp"})
        write_file(data / left, held.substr(0, 20));
    EXPECT_EQ(secure_data_folder().warning, "");
    EXPECT_EQ(test::names_in(data), stay);
    EXPECT_EQ(read_file(data / "config.json"), held);
    EXPECT_EQ(read_file(data / "config.json.bad"), "an older copy");
}

// A step after the move that fails stops the start, and the move is said all the same: at once,
// and in the one warning that names what came along.
TEST_F(DataFolderTest, AMoveIsNamedAlsoWhenALaterStepStopsTheStart) {
    write_file(data / "config.json", "{}");
    test::FakeOwnership own;
    own.foreign.insert(utf8_of(data));
    const std::string drivers = utf8_of(data) + SEP + "драйверы";
    own.on_is_own = [&](const std::string& asked) {
        // Someone puts драйверы into the new folder while the settings are carried over, and
        // looking at it fails.
        if (asked == utf8_of(data) + SEP + "config.json") fs::create_directories(path_from_utf8(drivers));
        if (asked == drivers) throw PermissionError("драйверы не проверить");
    };
    test::LogCapture log;
    EXPECT_THROW(secure_data_folder().warning, PermissionError);
    own.on_is_own = nullptr;
    const auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    const std::string aside = utf8_of(aside_named(records[1].message, data));
    ASSERT_FALSE(aside.empty()) << records[1].message;
    EXPECT_EQ(records[0].message,
              "Папка «" + utf8_of(data) + "», которую мог менять не только администратор, убрана в сторону: " + aside);
    EXPECT_EQ(records[1].message, moved_text(data) + aside.substr(aside.size() - 8) + " (перенесено: config.json)");
    EXPECT_EQ(read_file(data / "config.json"), "{}");
}

}  // namespace
}  // namespace kestrelink
