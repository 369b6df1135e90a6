// The service against a local user who is no administrator, on a ProgramData every user may add
// to (mode 1777, as C:\ProgramData's "create folders" and CREATOR OWNER entries behave): whatever
// that user made there first, the service's folder is its own once it has started.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/service_world.h"
#include "platform/folder_handle.h"
#include "platform/processes.h"
#include "support/free_port.h"
#include "support/kestrelink_process.h"
#include "support/moved_aside.h"
#include "support/name_exchanger.h"
#include "support/open_gate.h"
#include "support/spool_writer.h"
#include "support/temp_dir.h"
#include "util/json.h"
#include "util/text.h"

namespace kestrelink::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs `command` with sh as the user nobody; its exit code.
int as_nobody(const std::string& command) {
    return static_cast<int>(
        platform::native_processes()
            .run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c", command}, {})
            .exit_code);
}

std::string quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

// A ProgramData every user may add to (mode 1777) below a folder every user may pass through, an
// empty spool, and what the service is started with: its data folder is pd/Kestrelink, its panel
// without settings on `default_panel`.
struct OpenProgramData {
    TempDir root;
    const fs::path pd = root / "pd", data = pd / "Kestrelink";
    const int default_panel = free_port();
    std::map<std::string, std::string> env;

    OpenProgramData() {
        fs::permissions(root.path(), static_cast<fs::perms>(0755));
        fs::create_directories(pd);
        fs::permissions(pd, static_cast<fs::perms>(01777));
        write_spool_printers(root / "spool", Json::array());
        env = {{"ProgramData", pd.string()},
               {"KESTRELINK_PANEL_PORT", std::to_string(default_panel)},
               {"KESTRELINK_SPOOL", (root / "spool").string()},
               {"KESTRELINK_DISCOVERY_PORT", std::to_string(free_udp_port())},
               {"LOCALAPPDATA", (root / "local").string()}};
    }
};

// The user made Kestrelink first, with обновления (a version.dll beside where installers go),
// драйверы and клиент, a config.json.tmp of theirs, and keeps the folder open; an earlier version
// of the service wrote its config.json there. The service starts in a folder the user never had,
// with its own config.json alone; the user's folder lies aside under the name the one warning
// gives, and the user cannot change the new one.
TEST(DataFolder, AUserWhoMadeTheFolderFirstFindsItMovedAsideWhenTheServiceStarts) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    const OpenProgramData world;
    const fs::path &root = world.root.path(), &pd = world.pd, &data = world.data, theirs = root / "theirs";
    const std::map<std::string, std::string>& env = world.env;
    // The port the service listens on only when it reads the config.json it wrote before.
    const int panel = free_port(), default_panel = world.default_panel;

    fs::create_directories(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(
        as_nobody("mkdir -p " + quoted(data / "обновления") + " " + quoted(data / "драйверы") + " " +
                  quoted(data / "клиент") + " && printf 'MZ theirs' > " + quoted(data / "обновления" / "version.dll") +
                  " && printf '{}' > " + quoted(data / "config.json.tmp")),
        0);
    write_file(data / "config.json", json_dump(Json{{"panel_port", panel}, {"update_feed", LOOPBACK_FEED}}));
    fs::permissions(data / "config.json", static_cast<fs::perms>(0644));
    const int users = ::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(users, 0);
    struct stat held {};
    ASSERT_EQ(::fstat(users, &held), 0);

    std::optional<KestrelinkProcess> svc(std::in_place, KL_BINARY, std::vector<std::string>{"--service"}, env,
                                         root / "out");
    auto log = [&] {
        try {
            return read_file(data / "kestrelink.log");
        } catch (...) {
            return std::string();
        }
    };
    ASSERT_TRUE(eventually([&] { return port_accepts(panel); }, 20s)) << log() << svc->err();
    EXPECT_FALSE(port_accepts(default_panel));

    // One warning: the folder, the name it lies under now, and what came along.
    const std::string text = log();
    const fs::path aside = aside_named(text, data);
    ASSERT_FALSE(aside.empty()) << text;
    EXPECT_EQ(count_of(text,
                       " WARNING Папки, которые мог менять не только администратор, убраны в сторону и сделаны "
                       "заново: " +
                           data.string() + " → " + aside.string() + " (перенесено: config.json)\r\n"),
              1u)
        << text;
    EXPECT_EQ(count_of(text, " WARNING "), 1u) << text;
    // Said the moment it was moved, before the log was opened.
    EXPECT_NE(svc->err().find("Папка «" + data.string() +
                              "», которую мог менять не только администратор, убрана в сторону: " + aside.string()),
              std::string::npos)
        << svc->err();

    struct stat now {};
    ASSERT_EQ(::stat(data.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, held.st_ino) << "the service runs in a folder the user never had";
    EXPECT_EQ(inode_at(aside), held.st_ino) << "the user's folder lies aside under the name the warning gives";
    EXPECT_EQ(now.st_uid, 0u);
    EXPECT_EQ(now.st_mode & 07777, 0755u);
    EXPECT_FALSE(fs::exists(data / "обновления" / "version.dll"));
    EXPECT_FALSE(fs::exists(data / "config.json.tmp") && read_file(data / "config.json.tmp") == "{}");
    EXPECT_EQ(json_parse(read_file(data / "config.json")).value("panel_port", 0), panel);
    EXPECT_EQ(read_file(aside / "обновления" / "version.dll"), "MZ theirs");
    ::close(users);

    // From now on the user can neither replace config.json nor make links nor plant anything.
    const struct {
        const char* what;
        std::string command;
    } refused[] = {
        {"replace config.json", "printf '{}' > " + quoted(data / "config.json.new") + " && mv " +
                                    quoted(data / "config.json.new") + " " + quoted(data / "config.json")},
        {"write config.json", "printf '{}' > " + quoted(data / "config.json")},
        {"a link for обновления", "ln -s " + quoted(theirs) + " " + quoted(data / "обновления")},
        {"a version.dll",
         "mkdir -p " + quoted(data / "обновления") + " ; printf 'MZ' > " + quoted(data / "обновления" / "version.dll")},
        {"rename the data folder", "mv " + quoted(data) + " " + quoted(pd / "old")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(as_nobody(c.command), 0);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "обновления")));

    EXPECT_NE(http_get(panel, "/api/status").find(" 200 "), std::string::npos);
    svc->signal(SIGINT);
    EXPECT_EQ(svc->wait(10s), std::optional<int>(0));
    // A second start finds everything in order: no warning again.
    svc.emplace(KL_BINARY, std::vector<std::string>{"--service"}, env, root / "out2");
    ASSERT_TRUE(eventually([&] { return port_accepts(panel); }, 20s)) << log();
    EXPECT_EQ(count_of(log(), " WARNING "), 1u) << log();
    EXPECT_NE(http_get(panel, "/api/status").find(" 200 "), std::string::npos);
    svc->signal(SIGINT);
    EXPECT_EQ(svc->wait(10s), std::optional<int>(0));
}

// The user who made the folder exchanges the config.json an earlier service run left there with a
// config.json of theirs, over and over, while the service starts: it starts on its own settings
// or on none, never on theirs, and names as carried over only what it really took.
TEST(DataFolder, AUserWhoExchangesTheSettingsWhileTheServiceStartsNeverGetsTheirsUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    const OpenProgramData world;
    const fs::path &root = world.root.path(), &pd = world.pd, &data = world.data;
    const std::map<std::string, std::string>& env = world.env;
    const int own = free_port(), theirs = free_port(), default_panel = world.default_panel;
    for (int start = 0; start < 4; ++start) {
        SCOPED_TRACE(start);
        for (const auto& e : fs::directory_iterator(pd))
            fs::remove_all(e.path());
        ASSERT_EQ(as_nobody("mkdir " + quoted(data) + " && printf '%s' " +
                            quoted(fs::path(json_dump(Json{{"panel_port", theirs}, {"update_feed", LOOPBACK_FEED}}))) +
                            " > " + quoted(data / "theirs.json")),
                  0);
        write_file(data / "config.json", json_dump(Json{{"panel_port", own}, {"update_feed", LOOPBACK_FEED}}));
        fs::permissions(data / "config.json", static_cast<fs::perms>(0644));
        const NameExchanger user(data, "config.json", "theirs.json", 65534);

        KestrelinkProcess svc(KL_BINARY, {"--service"}, env, root / ("out" + std::to_string(start)));
        ASSERT_TRUE(eventually([&] { return port_accepts(own) || port_accepts(default_panel); }, 20s)) << svc.err();
        EXPECT_FALSE(port_accepts(theirs));
        // The service's file may have come along under either name, the user's under none.
        for (const char* name : {"config.json", "theirs.json"})
            if (fs::exists(data / name)) {
                EXPECT_NE(json_parse(read_file(data / name)).value("panel_port", 0), theirs) << name;
            }
        const std::string log = read_file(data / "kestrelink.log");
        const fs::path aside = aside_named(log, data);
        ASSERT_FALSE(aside.empty()) << log;
        const bool carried = count_of(log, aside.string() + " (перенесено: config.json") == 1;
        EXPECT_EQ(carried, port_accepts(own)) << log;
        // An answer comes once the service takes interrupts.
        EXPECT_NE(http_get(carried ? own : default_panel, "/api/status").find(" 200 "), std::string::npos);
        svc.signal(SIGINT);
        EXPECT_EQ(svc.wait(10s), std::optional<int>(0)) << svc.err();
    }
}

// Two starts of roles with the highest rights at once, beside a user who makes the data folder
// anew whenever it is gone: a start's move aside may take another entry than the one it judged,
// and another start's new folder, in use already, must never be among them. Round after round no
// folder of root's lies aside, and the folder at the name is root's, with the installer's choices
// in its settings. What may still happen, and is said: a start refused because the user made the
// folder anew each time it was moved aside. The one start takes the installer's choices, the
// other finds no choice file and stops once the data folder is its own.
TEST(DataFolder, TwoStartsAtOnceBesideAUserRemakingTheFolderLeaveNoFolderOfRootsAside) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    const OpenProgramData world;
    const fs::path &root = world.root.path(), &pd = world.pd, &data = world.data, choices = root / "choices.txt",
                   none = root / "none.txt";
    write_file(choices, "auto_update=0\n");
    // A pause of up to half a millisecond between the user's tries lets a start win the name now
    // and then.
    const KestrelinkProcess user(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", "perl", "-e",
         "for (;;) { mkdir $ARGV[0]; select(undef, undef, undef, rand(0.0005)); }", data.string()},
        {}, root / "user");
    const auto users = [&] {
        struct stat st {};
        return ::lstat(data.c_str(), &st) == 0 && st.st_uid == 65534;
    };
    const std::string aside_prefix = data.filename().string() + platform::ASIDE_MARK;
    const std::string made_again = "каждый раз, когда её убирали в сторону, кто-то другой делал её заново";
    const std::string missing = "Ошибка: OsError: [Errno 2] No such file or directory: '";
    // Whether a start was refused (exit code 3) saying `why`.
    const auto refused_saying = [](std::optional<int> code, const std::string& err, const std::string& why) {
        return code == 3 && err.find(why) != std::string::npos;
    };
    // Rounds enough to meet the race a few times, within seconds.
    const auto end = std::chrono::steady_clock::now() + 20s;
    int rounds = 0, taken = 0;
    for (; rounds < 40 && std::chrono::steady_clock::now() < end && !::testing::Test::HasFailure(); ++rounds) {
        SCOPED_TRACE(rounds);
        for (const auto& e : fs::directory_iterator(pd))
            fs::remove_all(e.path());
        ASSERT_TRUE(eventually(users, 5s)) << "the user makes the folder";
        const fs::path out = root / ("round" + std::to_string(rounds));
        // Both come to the folder above in the same moment, however long their starts took.
        OpenGate gate(pd);
        if (!gate.ready()) GTEST_SKIP() << "no watching of the opens here (fanotify): the starts would not meet";
        KestrelinkProcess one(KL_BINARY, {"--apply-setup", choices.string()}, world.env, out / "1");
        KestrelinkProcess two(KL_BINARY, {"--apply-setup", none.string()}, world.env, out / "2");
        EXPECT_EQ(gate.open_when(2, 20s), 2u) << "both starts open the folder above";
        const std::optional<int> first = one.wait(20s), second = two.wait(20s);
        const std::string said = one.err() + two.err();
        EXPECT_TRUE(first == 0 || refused_saying(first, one.err(), made_again)) << said;
        EXPECT_NE(second, std::optional<int>(0)) << said;
        EXPECT_TRUE(refused_saying(second, two.err(), made_again) ||
                    refused_saying(second, two.err(), missing + none.string() + "'"))
            << said;
        for (const auto& e : fs::directory_iterator(pd)) {
            struct stat st {};
            if (e.path().filename().string().starts_with(aside_prefix) && ::lstat(e.path().c_str(), &st) == 0) {
                EXPECT_NE(st.st_uid, 0u) << e.path() << " of root's lies aside\n" << said;
            }
        }
        if (first != 0) continue;
        ++taken;
        struct stat st {};
        ASSERT_EQ(::lstat(data.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << said;
        EXPECT_EQ(st.st_mode & 07777, 0755u) << said;
        ASSERT_TRUE(fs::exists(data / "config.json")) << said;
        EXPECT_EQ(json_parse(read_file(data / "config.json")).value("auto_update", true), false) << said;
    }
    EXPECT_GT(taken, rounds / 2) << "the choices are taken in most rounds";
}

// A user made the data folder and moved into it a key of root's that only root may read, from a
// folder of theirs (whoever owns a file, its folder's owner may rename it), under a name whose
// line break would start a record of the log. The service starts on its own settings; the key
// stays aside, for root alone, and the one warning names it on its one line with the reason.
TEST(DataFolder, AKeyOnlyRootMayReadStaysAsideAndItsNameForgesNoLogRecord) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    const OpenProgramData world;
    const fs::path &data = world.data, theirs = world.root / "theirs";
    const int panel = free_port();
    fs::create_directories(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(as_nobody("mkdir " + quoted(data)), 0);
    write_file(data / "config.json", json_dump(Json{{"panel_port", panel}, {"update_feed", LOOPBACK_FEED}}));
    fs::permissions(data / "config.json", static_cast<fs::perms>(0644));
    write_file(theirs / "key.pem", "root's key");
    fs::permissions(theirs / "key.pem", static_cast<fs::perms>(0600));
    const std::string forged = "ключ.pem\r\n01.01.2024 00:00:00 ERROR Служба остановлена";
    ASSERT_EQ(as_nobody("mv " + quoted(theirs / "key.pem") + " " + quoted(data / forged)), 0);

    KestrelinkProcess svc(KL_BINARY, {"--service"}, world.env, world.root / "out");
    ASSERT_TRUE(eventually([&] { return port_accepts(panel); }, 20s)) << svc.err();

    const std::string log = read_file(data / "kestrelink.log");
    const fs::path aside = aside_named(log, data);
    ASSERT_FALSE(aside.empty()) << log;
    EXPECT_EQ(count_of(log,
                       " WARNING Папки, которые мог менять не только администратор, убраны в сторону и сделаны "
                       "заново: " +
                           data.string() + " → " + aside.string() +
                           " (перенесено: config.json; не перенесено: ключ.pem\\r\\n01.01.2024 00:00:00 ERROR "
                           "Служба остановлена — " +
                           platform::FolderHandle::owner_only_text() + ")\r\n"),
              1u)
        << log;
    for (const std::string_view line : text_lines(log))
        EXPECT_FALSE(line.starts_with("01.01.2024")) << line;
    EXPECT_FALSE(fs::exists(data / forged));
    struct stat key {};
    ASSERT_EQ(::stat((aside / forged).c_str(), &key), 0);
    EXPECT_EQ(key.st_uid, 0u);
    EXPECT_EQ(key.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(aside / forged), "root's key");
    // An answer comes once the service takes interrupts.
    EXPECT_NE(http_get(panel, "/api/status").find(" 200 "), std::string::npos);
    svc.signal(SIGINT);
    EXPECT_EQ(svc.wait(10s), std::optional<int>(0)) << svc.err();
}

// A data folder the service cannot move aside (a mount point, in a mount namespace of the
// service's own) refuses the start, with the folder named; nothing in it is used or made.
TEST(DataFolder, AFolderThatCannotBeMovedAsideRefusesTheStart) {
    if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
    TempDir root;
    const fs::path pd = root / "pd", data = pd / "Kestrelink";
    fs::create_directories(data);
    write_spool_printers(root / "spool", Json::array());
    const int panel = free_port();
    const std::string script = "mount --make-rprivate / && mount -t tmpfs -o mode=0777 kl-test " + quoted(data) +
                               " && \"$0\" --service; code=$?; ls -A " + quoted(data) + "; exit $code";
    const platform::RunResult r =
        platform::native_processes().run({"unshare", "-m", "sh", "-c", script, KL_BINARY}, [&] {
            platform::RunOptions o;
            o.env = {{"ProgramData", pd.string()},
                     {"KESTRELINK_PANEL_PORT", std::to_string(panel)},
                     {"KESTRELINK_SPOOL", (root / "spool").string()},
                     {"KESTRELINK_DISCOVERY_PORT", std::to_string(free_udp_port())},
                     {"LOCALAPPDATA", (root / "local").string()}};
            o.timeout = 30s;
            return o;
        }());
    if (r.exit_code == 1 && r.err.find("unshare") != std::string::npos) GTEST_SKIP() << "no mount namespace here";
    EXPECT_NE(r.exit_code, 0u);
    EXPECT_FALSE(port_accepts(panel));
    const std::string said = r.err + r.out;
    EXPECT_NE(said.find("папка «" + data.string() + "» не защищена"), std::string::npos) << said;
    EXPECT_NE(said.find("убрать её в сторону не удалось"), std::string::npos) << said;
    EXPECT_EQ(r.out.find("kestrelink.log"), std::string::npos) << "nothing is written in it: " << r.out;
}

// A start killed while it kept a config.json that did not read aside left the copy's temporary,
// with the administrator's password in it. The next start removes it, keeps the file aside anew
// for root alone and takes the installer's choices; a name of another form stays.
TEST(DataFolder, ACopysTemporaryAKilledStartLeftIsGoneAfterTheNextStart) {
    if (::geteuid() != 0) GTEST_SKIP() << "the data folder of a role with the highest rights is root's";
    const OpenProgramData world;
    const fs::path &data = world.data, choices = world.root / "choices.txt";
    write_file(choices, "auto_update=0\n");
    const std::string broken = "{\"admin_password\": \"Пароль-администратора\", \"lpd_port\": 5";
    write_file(data / "config.json", broken);
    const std::vector<std::string> left = {"config.json.bad.0123456789ab.tmp"},
                                   look_alikes = {"config.json.bad.копия-0123456789ab.tmp",
                                                  "config.json.bad.0123456789ab.tmp.txt"};
    for (const std::string& name : left)
        write_file(data / name, broken.substr(0, 30));
    for (const std::string& name : look_alikes)
        write_file(data / name, "a user's note");

    const RunOutcome r = run_kestrelink(KL_BINARY, {"--apply-setup", choices.string()}, world.env);
    EXPECT_EQ(r.code, 0) << r.err;
    for (const std::string& name : left)
        EXPECT_FALSE(fs::exists(fs::symlink_status(data / name))) << name;
    for (const std::string& name : look_alikes)
        EXPECT_EQ(read_file(data / name), "a user's note") << name;
    EXPECT_EQ(read_file(data / "config.json.bad"), broken);
    struct stat copy {};
    ASSERT_EQ(::stat((data / "config.json.bad").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_uid, 0u);
    EXPECT_EQ(copy.st_mode & 07777, 0600u);
    EXPECT_EQ(json_parse(read_file(data / "config.json")).value("auto_update", Json()), Json(false))
        << read_file(data / "config.json");
}

// A refused start of a role with the highest rights (root, started from a folder a user may own,
// as sudo does) whose data folder cannot be made, with neither LOCALAPPDATA nor TEMP set: the
// entry goes to Kestrelink in the working folder only when that one is, or is made, the program's
// own, else to standard error alone; a link there never leads it into a file of root's.
TEST(DataFolder, ACrashLogOfRootGoesOnlyWhereNoUserCanReach) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    TempDir root;
    fs::permissions(root.path(), static_cast<fs::perms>(0755));
    write_file(root / "file", "x");
    const fs::path secret = root / "secret.conf";
    enum class Left { entry, link, nothing };
    const struct {
        const char* what;
        bool users;         // the working folder is the user's
        std::string plant;  // then run in it as the user
        Left left;          // at Kestrelink/crash.log afterwards
    } cases[] = {
        {"a fresh folder of root's", false, "", Left::entry},
        // Root makes Kestrelink there as its own; the user may move it away, never write in it.
        {"a user's folder", true, "", Left::entry},
        {"a user's Kestrelink whose crash.log is a link to a file of root's", true,
         "mkdir Kestrelink && ln -s " + quoted(secret) + " Kestrelink/crash.log", Left::link},
        {"a user's Kestrelink", true, "mkdir Kestrelink", Left::nothing},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(secret, "root's own");
        const fs::path work = root / ("work" + std::to_string(i++));
        fs::create_directories(work);
        if (c.users) {
            ASSERT_EQ(::chown(work.c_str(), 65534, 65534), 0);
        }
        if (!c.plant.empty()) {
            ASSERT_EQ(as_nobody("cd " + quoted(work) + " && " + c.plant), 0);
        }

        const platform::RunResult r = platform::native_processes().run(
            {"env", "-u", "LOCALAPPDATA", "-u", "TEMP", "sh", "-c", "cd \"$1\" && exec \"$0\" --apply-setup x.txt",
             KL_BINARY, work.string()},
            [&] {
                platform::RunOptions o;
                o.env = {{"KESTRELINK_DIR", (root / "file" / "data").string()}};  // below a file: never a folder
                o.timeout = 30s;
                return o;
            }());

        EXPECT_EQ(r.exit_code, 3u);
        EXPECT_NE(r.err.find("Ошибка: OsError: "), std::string::npos) << r.err;
        EXPECT_EQ(read_file(secret), "root's own");
        const fs::path crash = work / "Kestrelink" / "crash.log";
        struct stat st {};
        if (c.left == Left::entry) {
            EXPECT_NE(read_file(crash).find("'--apply-setup', 'x.txt']\r\nOsError: "), std::string::npos);
            ASSERT_EQ(::lstat(crash.parent_path().c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(st.st_mode & 07777, 0755u);
        } else if (c.left == Left::link) {
            ASSERT_EQ(::lstat(crash.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(crash)));
        }
    }
}

}  // namespace
}  // namespace kestrelink::test

#else
KL_LINUX_ONLY_FILE(E2eDataFolder, "whole-process, and another user of the computer")
#endif
