#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "util/clock.h"

namespace kestrelink::platform {
namespace {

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

}  // namespace
}  // namespace kestrelink::platform
