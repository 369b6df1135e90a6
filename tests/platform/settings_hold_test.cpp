// The service holds the data folder's settings for its run, and a command changes them only while
// no service holds them: each side asks the other's lock on the one file, opened a second time here
// as another process of the program would open it (the locks belong to each opening, not to the
// process). The real binaries beside each other: tests/e2e/setup_beside_service_test.cpp.
#include "platform/settings_hold.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support/others_change.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/own_folder.h"

namespace kestrelink::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SettingsHoldTest : public ::testing::Test {
protected:
    // Declared first because `path` and `folder` are built from it. Members are destroyed in
    // reverse order, so `folder` goes before the directory it was opened on.
    test::TempDir tmp;
    // Used for looking at the file from outside and for matching error texts; the holds themselves
    // take `folder` and the bare name.
    const std::string path = utf8_of(tmp / "config.lock");
    const OwnFolder folder = OwnFolder::open(utf8_of(tmp.path()));
};

TEST_F(SettingsHoldTest, NoCommandChangesTheSettingsWhileAServiceHoldsThem) {
    {
        const SettingsHold service = SettingsHold::service(folder, "config.lock", 1s);
        EXPECT_TRUE(service.holds_settings());
        const auto start = Clock::now();
        // The refusal is an empty optional rather than an exception, and it has to come at once: a
        // command is given no time limit to wait for.
        EXPECT_FALSE(SettingsHold::command(folder, "config.lock").has_value());
        EXPECT_LT(Clock::now() - start, 500ms) << "the command waited";
    }
    // The block above has ended, so `service` is destroyed and the same request now succeeds.
    EXPECT_TRUE(SettingsHold::command(folder, "config.lock").has_value())
        << "the service's end lets go of the settings";
}

TEST_F(SettingsHoldTest, CommandsShareTheSettingsAndAServiceStartsOnceTheyAreDone) {
    std::optional<SettingsHold> one = SettingsHold::command(folder, "config.lock");
    std::optional<SettingsHold> two = SettingsHold::command(folder, "config.lock");
    ASSERT_TRUE(one && two);
    // The two holds end one after the other, at about 300 ms and 600 ms, so a service that started
    // after the first release alone would be noticed. Until the join, only this thread touches
    // `one` and `two`.
    std::thread done([&] {
        std::this_thread::sleep_for(300ms);
        one.reset();
        std::this_thread::sleep_for(300ms);
        two.reset();
    });
    const auto start = Clock::now();
    const SettingsHold service = SettingsHold::service(folder, "config.lock", 20s);
    const auto waited = Clock::now() - start;
    done.join();
    EXPECT_TRUE(service.holds_settings());
    // The thread may begin its sleeps shortly before `start` is taken, so the bound lies a little
    // under the full 600 ms. A start after the first release would show about 300 ms and fail.
    EXPECT_GE(waited, 550ms) << "the service read the settings while a command changed them";
    EXPECT_LT(waited, 10s);
    EXPECT_FALSE(SettingsHold::command(folder, "config.lock").has_value());
}

TEST_F(SettingsHoldTest, AServiceWaitsForACommandThatHangsNoLongerThanItsLimit) {
    const std::optional<SettingsHold> hanging = SettingsHold::command(folder, "config.lock");
    ASSERT_TRUE(hanging);
    const auto start = Clock::now();
    const SettingsHold service = SettingsHold::service(folder, "config.lock", 300ms);
    // Running out of time does not throw: the caller gets an object back and must ask it whether
    // it holds the settings.
    EXPECT_FALSE(service.holds_settings());
    EXPECT_GE(Clock::now() - start, 300ms);
}

TEST_F(SettingsHoldTest, ASecondServiceDoesNotWaitForTheOneThatRuns) {
    const SettingsHold first = SettingsHold::service(folder, "config.lock", 1s);
    ASSERT_TRUE(first.holds_settings());
    const auto start = Clock::now();
    // With this same 20 s limit a service does wait for commands; here an answer within 5 s shows
    // that the limit was not waited out.
    const SettingsHold second = SettingsHold::service(folder, "config.lock", 20s);
    EXPECT_FALSE(second.holds_settings());
    EXPECT_LT(Clock::now() - start, 5s) << "the second start waited for the running service";
}

TEST_F(SettingsHoldTest, AFileOthersMayChangeAtItsNameIsRefusedAndKept) {
    test::write_file(tmp / "config.lock", "их");
    if (const auto why = test::let_others_change(tmp / "config.lock", false)) GTEST_SKIP() << *why;
    for (const bool service : {true, false}) {
        SCOPED_TRACE(service ? "the service" : "a command");
        try {
            if (service)
                SettingsHold::service(folder, "config.lock", 100ms);
            else
                SettingsHold::command(folder, "config.lock");
            // Reached whenever nothing was thrown, so a command that merely returned an empty
            // optional fails here too.
            ADD_FAILURE() << "held";
        } catch (const OsError& e) {
            EXPECT_EQ(e.code, EPERM) << e.what();
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(test::read_file(tmp / "config.lock"), "их");
}

#ifndef _WIN32
TEST_F(SettingsHoldTest, NobodyElseMayOpenTheFileWhateverTheUmask) {
    // With an umask of 0 no permission bits are masked away, so the mode seen below is the one the
    // file was given. The umask belongs to the whole process and is put back right after the hold.
    const mode_t old = ::umask(0);
    { const SettingsHold service = SettingsHold::service(folder, "config.lock", 1s); }
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}
#endif

}  // namespace
}  // namespace kestrelink::platform
