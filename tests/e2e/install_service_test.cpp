// --install-service of the real program, as root, with stand-ins for the Windows tools: the task
// that would run as SYSTEM at every start is registered only for a program whose whole path, up
// to "/", no one but root may change.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/kestrelink_process.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"

namespace kestrelink::test {
namespace {

namespace fs = std::filesystem;

// The program copied to <parent>/kl/kestrelink, where only <parent> has the mode `mode`; the
// test's own folder lies in /tmp, a sticky folder, which stays closed because that folder is
// root's.
std::string copy_program(const fs::path& parent, unsigned mode) {
    fs::create_directories(parent / "kl");
    fs::permissions(parent, static_cast<fs::perms>(mode));
    fs::copy_file(KL_BINARY, parent / "kl" / "kestrelink");
    return (parent / "kl" / "kestrelink").string();
}

TEST(InstallService, OnlyAProgramWhoseFoldersUpToTheRootAreRootsAloneIsRegistered) {
    if (::geteuid() != 0) GTEST_SKIP() << "folders of root with chosen modes need root";
    TempDir root;
    ScopedEnv env;
    StandInTools tools(env, root / "bin");
    tools.answer("powershell", {.code = 7});
    tools.answer("schtasks", {});
    const struct {
        const char* folder;
        unsigned mode;
        bool refused;
    } cases[] = {{"open", 0777, true}, {"closed", 0755, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        tools.forget_calls();
        const fs::path data = root / (std::string("data-") + c.folder);
        const std::string program = copy_program(root / c.folder, c.mode);
        const RunOutcome r = run_kestrelink(program, {"--install-service"}, {{"KESTRELINK_DIR", data.string()}});
        const auto calls = tools.calls();
        if (!c.refused) {
            // Past the check the stand-in's code is the result, and the script names the program.
            EXPECT_EQ(r.code, 7) << r.err;
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].tool, "powershell");
            EXPECT_NE(calls[0].script.find("-Execute '" + program + "'"), std::string::npos) << calls[0].script;
            continue;
        }
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_TRUE(calls.empty());
        const std::string text =
            "Служба не установлена: «" + (root / c.folder).string() + "» может изменить пользователь без прав";
        EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
        EXPECT_NE(read_file(data / "kestrelink.log").find(text), std::string::npos);
    }
}

}  // namespace
}  // namespace kestrelink::test

#else
KL_LINUX_ONLY_FILE(InstallService, "folders of root with POSIX modes, the program copied and run as root")
#endif
