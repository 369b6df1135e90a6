#include "common/constants.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <optional>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace kestrelink {
namespace {

#ifdef _WIN32
constexpr const char* SEP = "\\";
#else
constexpr const char* SEP = "/";
#endif

// The data folder follows KESTRELINK_DIR; the client's folder stays in ProgramData whatever it
// says, since the window and the elevated run must find the same one. On Windows both are
// written with "\" whatever the environment wrote, and C:\ProgramData stands in for a missing
// ProgramData.
TEST(Constants, ClientFolderIsInProgramDataWhateverTheDataFolderIs) {
    struct Case {
        std::optional<std::string> program_data, data_dir;
        std::string want_data, want_client;
    } cases[] = {
#ifdef _WIN32
        {"D:\\Data", std::nullopt, "D:\\Data\\Kestrelink", "D:\\Data\\Kestrelink\\клиент"},
        {"D:/Data/", "Z:/srv/kl", "Z:\\srv\\kl", "D:\\Data\\Kestrelink\\клиент"},
        {"D:\\Data", "", "D:\\Data\\Kestrelink", "D:\\Data\\Kestrelink\\клиент"},
        {std::nullopt, "Z:\\srv\\kl", "Z:\\srv\\kl", "C:\\ProgramData\\Kestrelink\\клиент"},
        {"", std::nullopt, "C:\\ProgramData\\Kestrelink", "C:\\ProgramData\\Kestrelink\\клиент"},
#else
        {"/pd", std::nullopt, "/pd/Kestrelink", "/pd/Kestrelink/клиент"},
        {"/pd", "/srv/kl", "/srv/kl", "/pd/Kestrelink/клиент"},
        {"/pd", "", "/pd/Kestrelink", "/pd/Kestrelink/клиент"},
        {std::nullopt, "/srv/kl", "/srv/kl", "/var/lib/Kestrelink/клиент"},
        {"", std::nullopt, "/var/lib/Kestrelink", "/var/lib/Kestrelink/клиент"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want_data + " " + c.want_client);
        test::ScopedEnv env;
        if (c.program_data)
            env.set("ProgramData", *c.program_data);
        else
            env.unset("ProgramData");
        if (c.data_dir)
            env.set("KESTRELINK_DIR", *c.data_dir);
        else
            env.unset("KESTRELINK_DIR");
        EXPECT_EQ(DATA_DIR(), c.want_data);
        EXPECT_EQ(CLIENT_DIR(), c.want_client);
    }
}

// The files of the data folder, in the form the panel and the window show them.
TEST(Constants, DataFilesAreInTheDataFolder) {
    test::ScopedEnv env;
#ifdef _WIN32
    env.set("KESTRELINK_DIR", "C:/ProgramData/Kestrelink");
    const std::string data = "C:\\ProgramData\\Kestrelink";
#else
    env.set("KESTRELINK_DIR", "/var/lib/Kestrelink");
    const std::string data = "/var/lib/Kestrelink";
#endif
    EXPECT_EQ(CONFIG_PATH(), data + SEP + "config.json");
    EXPECT_EQ(LOG_PATH(), data + SEP + "kestrelink.log");
    EXPECT_EQ(JOBS_PATH(), data + SEP + "jobs.jsonl");
    EXPECT_EQ(DRIVERS_DIR(), data + SEP + "драйверы");
}

#ifndef _WIN32
// GUI_DIR() as a fresh process with this environment works it out (the value is kept for the
// life of a process, so each case needs one of its own).
std::string gui_dir_in_child(const std::optional<std::string>& local_app_data, const std::string& home) {
    int fds[2];
    if (pipe(fds) != 0) return "<pipe>";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (local_app_data)
            setenv("LOCALAPPDATA", local_app_data->c_str(), 1);
        else
            unsetenv("LOCALAPPDATA");
        setenv("HOME", home.c_str(), 1);
        const std::string dir = GUI_DIR();
        const bool ok = write(fds[1], dir.data(), dir.size()) == static_cast<ssize_t>(dir.size());
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return out;
}

TEST(Constants, WindowFolderIsInLocalAppDataElseInTheHomeFolder) {
    struct Case {
        std::optional<std::string> local_app_data;
        std::string want;
    } cases[] = {
        {"/users/анна/AppData/Local", "/users/анна/AppData/Local/Kestrelink"},
        {std::nullopt, "/home/анна/Kestrelink"},
        {"", "/home/анна/Kestrelink"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(gui_dir_in_child(c.local_app_data, "/home/анна"), c.want);
    }
}
#endif

TEST(Constants, WindowPathsKeepTheirFirstValueAndCreateNothing) {
    test::TempDir first, second;
    test::ScopedEnv env;
    env.set("LOCALAPPDATA", first.str());
    const std::string dir = first.str() + SEP + "Kestrelink";
    EXPECT_EQ(GUI_DIR(), dir);
    env.set("LOCALAPPDATA", second.str());
    env.unset("HOME");
    EXPECT_EQ(GUI_DIR(), dir);
    EXPECT_EQ(GUI_SETTINGS(), dir + SEP + "окно.json");
    EXPECT_EQ(CLIENT_LOG(), dir + SEP + "client.log");
    EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace kestrelink
