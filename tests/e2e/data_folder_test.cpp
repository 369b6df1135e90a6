// The service against a local user who is no administrator, on a ProgramData every user may add
// to (mode 1777, as C:\ProgramData's "create folders" and CREATOR OWNER entries behave): whatever
// that user made there first, the service's folder is its own once it has started.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/service_world.h"
#include "platform/processes.h"
#include "support/free_port.h"
#include "support/kestrelink_process.h"
#include "support/spool_writer.h"
#include "support/temp_dir.h"
#include "util/json.h"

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

TEST(DataFolder, AUserWhoMadeTheFolderFirstLosesItWhenTheServiceStarts) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    TempDir root;
    fs::permissions(root.path(), static_cast<fs::perms>(0755));
    const fs::path pd = root / "pd", data = pd / "Kestrelink", theirs = root / "theirs";
    fs::create_directories(pd);
    fs::permissions(pd, static_cast<fs::perms>(01777));
    write_spool_printers(root / "spool", Json::array());
    const int panel = free_port(), planted_panel = free_port();

    // The user's world: the folder with клиент in it, a config of theirs and a package.
    fs::create_directories(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(as_nobody("mkdir -p " + quoted(data / "клиент") + " " + quoted(data / "драйверы")), 0);
    const std::string planted =
        json_dump(Json{{"panel_port", planted_panel}, {"admin_password", "planted"}, {"update_feed", LOOPBACK_FEED}});
    ASSERT_EQ(as_nobody("printf '%s' '" + planted + "' > " + quoted(data / "config.json")), 0);
    ASSERT_EQ(as_nobody("printf 'PK planted' > " + quoted(data / "драйверы" / "HP_LaserJet.zip") +
                        " && touch -d '2099-01-01' " + quoted(data / "драйверы" / "HP_LaserJet.zip")),
              0);

    const std::map<std::string, std::string> env = {{"ProgramData", pd.string()},
                                                    {"KESTRELINK_PANEL_PORT", std::to_string(panel)},
                                                    {"KESTRELINK_SPOOL", (root / "spool").string()},
                                                    {"KESTRELINK_DISCOVERY_PORT", std::to_string(free_udp_port())},
                                                    {"LOCALAPPDATA", (root / "local").string()}};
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

    // The planted config was not used, and the one warning says what was set right.
    EXPECT_FALSE(port_accepts(planted_panel));
    EXPECT_FALSE(fs::exists(data / "config.json"));
    EXPECT_EQ(
        count_of(log(), " WARNING Папку данных " + data.string() +
                            " мог менять не только администратор; права и владелец восстановлены: " + data.string() +
                            ", " + (data / "драйверы").string() + "; чужое удалено и не использовано: config.json\r\n"),
        1u)
        << log();
    for (const fs::path& folder : {data, data / "драйверы"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << folder;
        EXPECT_EQ(st.st_mode & 07777, 0755u) << folder;
    }

    // From now on the user can neither replace config.json nor make links nor plant a package.
    const struct {
        const char* what;
        std::string command;
    } refused[] = {
        {"replace config.json", "printf '{}' > " + quoted(data / "config.json.new") + " && mv " +
                                    quoted(data / "config.json.new") + " " + quoted(data / "config.json")},
        {"write config.json", "printf '{}' > " + quoted(data / "config.json")},
        {"a link for обновления", "ln -s " + quoted(theirs) + " " + quoted(data / "обновления")},
        {"a link for драйверы", "mv " + quoted(data / "драйверы") + " " + quoted(theirs / "d") + " ; ln -s " +
                                    quoted(theirs) + " " + quoted(data / "драйверы")},
        {"a package", "printf 'PK' > " + quoted(data / "драйверы" / "Kyocera.zip")},
        {"rename the data folder", "mv " + quoted(data) + " " + quoted(pd / "old")},
        {"take back their package folder", "chmod 777 " + quoted(data / "драйверы")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(as_nobody(c.command), 0);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "обновления")));
    EXPECT_EQ(fs::symlink_status(data / "драйверы").type(), fs::file_type::directory);
    EXPECT_FALSE(fs::exists(data / "драйверы" / "Kyocera.zip"));
    EXPECT_FALSE(fs::exists(data / "config.json"));

    // An answer comes from the panel's loop, which runs once the service takes interrupts.
    EXPECT_NE(http_get(panel, "/api/status").find(" 200 "), std::string::npos);
    svc->signal(SIGINT);
    EXPECT_EQ(svc->wait(10s), std::optional<int>(0));
    // A second start finds everything in order: no warning again.
    svc.emplace(KL_BINARY, std::vector<std::string>{"--service"}, env, root / "out2");
    ASSERT_TRUE(eventually([&] { return port_accepts(panel); }, 20s)) << log();
    EXPECT_EQ(count_of(log(), " WARNING Папку данных"), 1u) << log();
    EXPECT_NE(http_get(panel, "/api/status").find(" 200 "), std::string::npos);
    svc->signal(SIGINT);
    EXPECT_EQ(svc->wait(10s), std::optional<int>(0));
}

}  // namespace
}  // namespace kestrelink::test

#else
KL_LINUX_ONLY_FILE(E2eDataFolder, "whole-process, and another user of the computer")
#endif
