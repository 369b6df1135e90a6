/*
 * Forks a child that enters its own mount namespace, mounts a tmpfs over the folder, runs the body
 * and hands the result back as its exit status, which the parent waits for and turns into an
 * optional.
 */
#include "support/mount_point.h"
#ifndef _WIN32

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace kestrelink::test {

namespace {

// Just above the body's 0 to 99: a body that returned 100 would be taken for a failed setup.
constexpr int NO_NAMESPACE = 100;

}  // namespace

std::optional<int> with_mount_point(const std::filesystem::path& at, const std::function<int()>& body,
                                    std::optional<uint64_t> size) {
    const std::string options = "mode=0777" + (size ? ",size=" + std::to_string(*size) : std::string());
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        // Private from the root down: the tmpfs is seen by this child alone and goes with it.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("kl-test", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
            ::_exit(NO_NAMESPACE);
        int result = 99;
        try {
            result = body();
        } catch (...) {
        }
        ::_exit(result);
    }
    int status = 0;
    // A child ended by a signal, such as a crash in the body, also gives none.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == NO_NAMESPACE)
        return std::nullopt;
    return WEXITSTATUS(status);
}

}  // namespace kestrelink::test

#endif
