/*
 * Forks a child that takes another user's ids, opens the folder and swaps two names in it without
 * end. A byte through a pipe tells the constructor that the folder is open; the destructor kills
 * and reaps the child.
 */
#ifndef _WIN32
#include "support/name_exchanger.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace kestrelink::test {

NameExchanger::NameExchanger(const std::filesystem::path& folder, const std::string& a, const std::string& b,
                             uid_t uid) {
    if (::geteuid() != 0) throw std::runtime_error("another user's ids need root");
    // Everything the child needs is ready before the fork: after it, only system calls.
    const std::string place = folder.string();
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::close(ready[0]);
        // The groups go first and the user id last: once root's user id is given up, the process
        // may no longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(2);
        const int fd = ::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) ::_exit(3);
        if (::write(ready[1], "r", 1) != 1) ::_exit(4);
        for (;;)
            ::renameat2(fd, a.c_str(), fd, b.c_str(), RENAME_EXCHANGE);
    }
    ::close(ready[1]);
    char got = 0;
    ssize_t n = 0;
    while ((n = ::read(ready[0], &got, 1)) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    // A child that exits early closes the pipe without writing, so the read gives 0 here instead
    // of 1.
    if (n != 1) {
        // A constructor that throws gets no destructor call, so the child is reaped here.
        stop();
        throw std::runtime_error("the user could not open " + place);
    }
}

NameExchanger::~NameExchanger() {
    stop();
}

void NameExchanger::stop() noexcept {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace kestrelink::test
#endif
