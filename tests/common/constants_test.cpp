#include "common/constants.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/scoped_env.h"

namespace kestrelink {
namespace {

// The data folder follows KESTRELINK_DIR; the client's folder stays in ProgramData whatever it
// says, since the window and the elevated run must find the same one.
TEST(Constants, ClientFolderIsInProgramDataWhateverTheDataFolderIs) {
    struct Case {
        std::optional<std::string> program_data, data_dir;
        std::string want_data, want_client;
    } cases[] = {
        {"/pd", std::nullopt, "/pd/Kestrelink", "/pd/Kestrelink/клиент"},
        {"/pd", "/srv/kl", "/srv/kl", "/pd/Kestrelink/клиент"},
        {"/pd", "", "/pd/Kestrelink", "/pd/Kestrelink/клиент"},
        {std::nullopt, "/srv/kl", "/srv/kl", "/var/lib/Kestrelink/клиент"},
        {"", std::nullopt, "/var/lib/Kestrelink", "/var/lib/Kestrelink/клиент"},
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

// The window's folder follows LOCALAPPDATA, else the home folder.
TEST(Constants, WindowFolderIsUnderLocalAppDataElseTheHomeFolder) {
    struct Case {
        std::optional<std::string> local;
        std::string want;
    } cases[] = {
        {"/users/пётр/AppData/Local", "/users/пётр/AppData/Local/Kestrelink"},
        {"", "/home/пётр/Kestrelink"},
        {std::nullopt, "/home/пётр/Kestrelink"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        test::ScopedEnv env;
        env.set("HOME", "/home/пётр");
        if (c.local)
            env.set("LOCALAPPDATA", *c.local);
        else
            env.unset("LOCALAPPDATA");
        EXPECT_EQ(GUI_DIR(), c.want);
        EXPECT_EQ(CLIENT_LOG(), c.want + "/client.log");
    }
}

}  // namespace
}  // namespace kestrelink
