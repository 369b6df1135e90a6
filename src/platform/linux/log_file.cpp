#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/linux/fd.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/linux/whole_mode.h"
#include "util/own_folder.h"
#include "util/retry_pause.h"
#include "util/system_file.h"

namespace kestrelink::platform {

namespace {

// The writers coordinate through a lock file beside the log that only the program's account may
// open (mode 0600 from the call that makes it), and each notices a rotation done by another
// because the name then leads to a different file than its handle. Any user may open the folder
// and the log itself and hold a lock on them; the lock file none can, and even so a writer waits
// for it only so long (LOCK_WAIT) before it writes without it: a record of the service never
// waits on anyone else, and one of the program's roles stuck while it holds the lock stops no
// other. A lock file that is not the program's own alone (util/file_open.h, and no one else may
// read it) is never taken; the records are then written without it.
//
// The log is written by its name in a folder that a role with the highest rights holds as its
// own, but someone else may have put their folder at its path (a race lost at the start). So the
// name is opened without following a link and the file judged through its handle
// (util/file_open.h): a link, a second name (but in the folder the role holds, where only an
// administrator who kept a copy of the log adds one) or another user's file there is never written
// through. The record is then lost for the file (standard output still gets its copy), and the
// next record tries the name again. Removing what stands there to make the file anew would put
// the log into a folder that is not the program's own; the next start moves such a folder aside
// or removes what is foreign in it (common/data_folder.h).
//
// Every name is reached from the folder's descriptor, taken once: in the folder object the role
// holds (util/own_folder.h) a handle of its own on it, so that nothing put at the folder's name
// later, after an administrator removed the folder under the running role, ever takes a record.
// With the held folder gone, each record is lost for the file alone.
class LogFile : public LogSink {
public:
    // `name` in the folder object `folder`.
    LogFile(const OwnFolder& folder, const std::string& name)
        : path_(folder.path_of(name)), name_(name), folder_(folder.again()), held_(true) {
        start();
    }

    // The file at the path text `path`, its folder made when missing.
    explicit LogFile(std::string path) : path_(std::move(path)) {
        const std::string folder = std::filesystem::path(path_).parent_path().string();
        if (!folder.empty()) make_folders(folder);
        folder_ = OwnFolder::open(folder.empty() ? "." : folder);
        name_ = std::filesystem::path(path_).filename().string();
        start();
    }

    void emit(const std::string& record) override {
        std::string line = record + "\r\n";
        if (!lock_.valid()) open_lock();
        const bool locked = take_lock();
        follow_path();
        if (must_rotate(line.size()) && rotation_.due()) rotate();
        if (file_.valid()) write_every_byte_or_lose(file_.get(), line);
        if (locked) ::flock(lock_.get(), LOCK_UN);
    }

private:
    static constexpr auto LOCK_WAIT = std::chrono::seconds(2);

    void start() {
        open_file();
        open_lock();
    }

    // The writers' lock file, made for this account alone, or none.
    void open_lock() noexcept {
        try {
            lock_.reset(open_owner_only(folder_.handle(), (name_ + ".lock").c_str(), path_ + ".lock"));
        } catch (...) {
            lock_.reset();
        }
    }

    // Whether the lock was had within LOCK_WAIT.
    bool take_lock() const {
        if (!lock_.valid()) return false;
        const auto until = std::chrono::steady_clock::now() + LOCK_WAIT;
        for (auto pause = std::chrono::microseconds(50);;
             pause = std::min(pause * 2, std::chrono::microseconds(5000))) {
            if (::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0) return true;
            if (errno != EWOULDBLOCK && errno != EINTR) return false;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(pause);
        }
    }

    // The file at the name, or an OsError naming it. Not blocking: a pipe planted at the name
    // must not hold the writer.
    void open_file() {
        file_.reset(open_whole(folder_.handle(), name_.c_str(),
                               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, OWN_FILE_MODE));
        if (!file_.valid()) throw os_error(errno, path_);
        refuse_foreign_file(file_.get(), path_, held_);
    }

    // open_file for a record: no file when the name holds nothing to write into.
    void reopen() noexcept {
        try {
            open_file();
        } catch (...) {
            file_.reset();
        }
    }

    // Reopens by name when another process has rotated (or someone removed) the file, or
    // something else stands at the name: a link there is looked at, never followed.
    void follow_path() {
        struct stat by_name {
        }, by_handle{};
        if (!file_.valid() || ::fstatat(folder_.handle(), name_.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) != 0 ||
            ::fstat(file_.get(), &by_handle) != 0 || by_name.st_dev != by_handle.st_dev ||
            by_name.st_ino != by_handle.st_ino) {
            reopen();
        }
    }

    bool must_rotate(size_t line_length) const {
        struct stat st {};
        if (!file_.valid() || ::fstat(file_.get(), &st) != 0) return false;
        // A device such as /dev/null is never renamed; an empty file is never rotated, so a
        // record longer than the limit still gets written.
        if (!S_ISREG(st.st_mode) || st.st_size == 0) return false;
        return static_cast<size_t>(st.st_size) + line_length >= LOG_FILE_LIMIT;
    }

    void rotate() {
        file_.reset();
        const int folder = folder_.handle();
        auto name = [this](int i) { return name_ + "." + std::to_string(i); };
        for (int i = LOG_FILE_BACKUPS - 1; i >= 1; --i) {
            if (::faccessat(folder, name(i).c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
                ::unlinkat(folder, name(i + 1).c_str(), 0);
                ::renameat(folder, name(i).c_str(), folder, name(i + 1).c_str());
            }
        }
        ::unlinkat(folder, name(1).c_str(), 0);
        // Should the rename fail, the record still goes to the file by that name, which grows past
        // the limit meanwhile, and the rotation is tried again once the pause has passed, not for
        // every record.
        if (::renameat(folder, name_.c_str(), folder, name(1).c_str()) == 0)
            rotation_.succeeded();
        else
            rotation_.failed();
        reopen();
    }

    std::string path_;
    std::string name_;  // in `folder_`
    Fd file_;
    OwnFolder folder_;
    bool held_ = false;  // in a folder the role holds (util/file_open.h refuse_foreign_file)
    Fd lock_;
    RetryPause rotation_{ROTATION_RETRY};  // under the logger's mutex (util/log)
};

}  // namespace

std::unique_ptr<LogSink> open_log_file(const std::string& path) {
    return std::make_unique<LogFile>(path);
}

std::unique_ptr<LogSink> open_log_file(const OwnFolder& folder, const std::string& name) {
    return std::make_unique<LogFile>(folder, name);
}

}  // namespace kestrelink::platform
