#include "platform/linux/starts_in_turn.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace kestrelink::platform {

namespace {

// /run is root's alone: no one else may make a file there, nor open one of mode 0600.
constexpr const char* TURN_FILE = "/run/kestrelink.lock";
// A start holds the turn for the few calls of judging and making its folders; one that waits this
// long waits for a start that hangs, and goes on without its turn.
constexpr auto LONGEST_WAIT = std::chrono::seconds(20);
constexpr auto RETRY = std::chrono::milliseconds(5);

}  // namespace

StartsInTurn::StartsInTurn() noexcept {
    if (::geteuid() != 0) return;
    const int fd = ::open(TURN_FILE, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st {};
    // Only a file that nobody else may open is a turn nobody else can hold.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 077) != 0 ||
        st.st_nlink != 1) {
        ::close(fd);
        return;
    }
    const auto give_up = std::chrono::steady_clock::now() + LONGEST_WAIT;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= give_up) {
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(RETRY);
    }
    fd_ = fd;
}

StartsInTurn::~StartsInTurn() {
    // Closing the file ends the lock.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace kestrelink::platform
