#include "platform/console.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <thread>

#include "util/clock.h"

namespace kestrelink::platform {
namespace {

#ifdef _WIN32
// Ctrl+C reaches the handler on a thread of its own. (Wine sends no Ctrl+Break to a console's
// processes, and without a handler the default reaction would end the test.)
TEST(Console, InterruptRunsTheHandlerOnItsOwnThread) {
    // The event goes to every process of the console: a console of the test's own keeps it from
    // the runner. The streams stay where the runner put them.
    const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE streams[3];
    for (int i = 0; i < 3; ++i)
        streams[i] = GetStdHandle(ids[i]);
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    for (int i = 0; i < 3; ++i)
        SetStdHandle(ids[i], streams[i]);

    Event hit;
    std::thread::id on;
    console().set_interrupt_handler([&] {
        on = std::this_thread::get_id();
        hit.set();
    });
    for (int round = 0; round < 2; ++round) {
        hit.clear();
        ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
        EXPECT_TRUE(hit.wait(std::chrono::seconds(5))) << round;
    }
    EXPECT_NE(on, std::this_thread::get_id());
    console().set_interrupt_handler({});
}

// Standard input and error taken away, as a program started without a console finds them (no
// handle, or a value that names no handle of this process); the repaired ones read nothing and
// write anywhere, through the system and through the C run time.
TEST(Console, MissingStandardStreamsAreRepaired) {
    struct Saved {
        DWORD id;
        int fd;
        int copy;
        HANDLE left;
    } saved[] = {{STD_INPUT_HANDLE, 0, _dup(0), nullptr},
                 {STD_ERROR_HANDLE, 2, _dup(2), reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ff0))}};
    for (const Saved& s : saved) {
        ASSERT_GE(s.copy, 0);
        _close(s.fd);
        SetStdHandle(s.id, s.left);
    }
    console().repair_std_handles();

    for (const Saved& s : saved) {
        const HANDLE h = GetStdHandle(s.id);
        EXPECT_TRUE(h != nullptr && h != INVALID_HANDLE_VALUE) << s.fd;
        EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_CHAR)) << s.fd;
        EXPECT_EQ(reinterpret_cast<HANDLE>(_get_osfhandle(s.fd)), h) << s.fd;
    }
    DWORD wrote = 0;
    EXPECT_TRUE(WriteFile(GetStdHandle(STD_ERROR_HANDLE), "x", 1, &wrote, nullptr));
    EXPECT_EQ(std::fputs("в никуда\n", stderr), 0);
    EXPECT_EQ(std::fflush(stderr), 0);
    EXPECT_EQ(std::fgetc(stdin), EOF);
    EXPECT_FALSE(std::ferror(stdin));
    std::clearerr(stdin);

    for (const Saved& s : saved) {
        _dup2(s.copy, s.fd);
        _close(s.copy);
        SetStdHandle(s.id, reinterpret_cast<HANDLE>(_get_osfhandle(s.fd)));
    }
}

TEST(Console, WindowPreparations) {
    console().declare_dpi_aware();
    EXPECT_TRUE(IsProcessDPIAware());
    EXPECT_NO_THROW(console().set_app_user_model_id("Orbelund.Kestrelink"));
}
#else
TEST(Console, InterruptRunsTheHandlerOnItsOwnThread) {
    Event hit;
    std::thread::id on;
    console().set_interrupt_handler([&] {
        on = std::this_thread::get_id();
        hit.set();
    });
    for (int sig : {SIGINT, SIGTERM}) {
        hit.clear();
        raise(sig);
        EXPECT_TRUE(hit.wait(std::chrono::seconds(5))) << sig;
    }
    EXPECT_NE(on, std::this_thread::get_id());
    console().set_interrupt_handler({});
}

TEST(Console, MissingStandardStreamsAreRepaired) {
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
#endif

}  // namespace
}  // namespace kestrelink::platform
