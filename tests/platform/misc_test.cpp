// Code pages, error texts, machine identity and the own executable.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/code_pages.h"
#include "platform/console.h"
#include "platform/linux/machine.h"
#include "platform/self.h"
#include "platform/system_error.h"
#include "support/temp_dir.h"
#include "util/clock.h"
#include "util/errors.h"

namespace kestrelink::platform {
namespace {

TEST(CodePages, OemAndAnsi) {
    // Byte 0xf0 is Ё in the OEM page but р in the ANSI one, so the two samples fail if the tables
    // are swapped.
    EXPECT_EQ(decode_oem("\x8f\xe0\xa8\xa2\xa5\xe2 \xf0"), "Привет Ё");
    EXPECT_EQ(decode_ansi("\xcf\xf0\xe8\xe2\xe5\xf2 \xa8 \xb9"), "Привет Ё №");
    // The literal is split because a hex escape takes every hex digit that follows: "\x98b" would
    // be one escape too large for a char. The expected bytes EF BF BD are U+FFFD, the replacement
    // character, in UTF-8.
    EXPECT_EQ(decode_ansi("a\x98"
                          "b"),
              "a\xEF\xBF\xBD"
              "b");  // the one byte CP1251 leaves empty
    EXPECT_EQ(decode_oem(""), "");
}

TEST(SystemError, Text) {
    EXPECT_EQ(system_error_text(ENOENT), "No such file or directory");
}

TEST(Machine, IdFileOrAnError) {
    test::TempDir dir;
    test::write_file(dir / "id", "0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(LinuxMachine((dir / "id").string()).machine_guid(), "0123456789abcdef0123456789abcdef");
    EXPECT_THROW(LinuxMachine((dir / "missing").string()).machine_guid(), OsError);
    // A file that holds just a line break leaves nothing once the break is stripped, and that must
    // be an error, not an empty id.
    test::write_file(dir / "empty", "\n");
    EXPECT_THROW(LinuxMachine((dir / "empty").string()).machine_guid(), OsError);
    EXPECT_FALSE(LinuxMachine().host_name().empty());
}

TEST(Console, InterruptRunsTheHandlerOnItsOwnThread) {
    Event hit;
    std::thread::id on;
    console().set_interrupt_handler([&] {
        on = std::this_thread::get_id();
        hit.set();
    });
    for (int sig : {SIGINT, SIGTERM}) {
        // Without this the event set by SIGINT would satisfy the wait for SIGTERM at once.
        hit.clear();
        // raise() delivers to the calling thread, so a handler run straight from the signal would
        // record this thread's id and fail the comparison after the loop.
        raise(sig);
        EXPECT_TRUE(hit.wait(std::chrono::seconds(5))) << sig;
    }
    EXPECT_NE(on, std::this_thread::get_id());
    // The handler refers to locals of this test, so it is taken out before they go.
    console().set_interrupt_handler({});
}

TEST(Console, MissingStandardStreamsAreRepaired) {
    // The streams are closed in a child so that the test runner keeps its own. The child reports
    // through its exit code alone, and _exit keeps it from flushing buffers or running exit
    // handlers inherited from the parent.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(1);
        ::close(2);
        console().repair_std_handles();
        bool ok = fcntl(1, F_GETFD) != -1 && fcntl(2, F_GETFD) != -1 && ::write(1, "x", 1) == 1;
        _exit(ok ? 0 : 1);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
}

TEST(Self, ExecutablePath) {
    std::string path = self().executable_path();
    EXPECT_TRUE(path.ends_with("/platform_misc_test")) << path;
}

}  // namespace
}  // namespace kestrelink::platform
