#include "util/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "util/clock.h"
#include "util/errors.h"
#include "util/time_text.h"

namespace kestrelink {

namespace {

constexpr off_t LOG_LIMIT = 2'000'000;
constexpr int LOG_BACKUPS = 5;

// Writes all of `data` with as few write() calls as the system allows; on a regular file
// opened for appending that is one call, so a record never mixes with another process's.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

class Sink {
public:
    virtual ~Sink() = default;
    virtual void emit(const std::string& record) = 0;
};

// The rotating log file. Other processes may append to the same file and rotate it; they
// coordinate through an advisory lock on the file's folder, and each process notices a
// rotation done by another because the name then leads to a different file than its handle.
class FileSink : public Sink {
public:
    explicit FileSink(std::string path) : path_(std::move(path)) {
        std::filesystem::path folder = std::filesystem::path(path_).parent_path();
        if (!folder.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            if (ec) throw os_error(ec, folder.string());
        }
        open_file();
        dir_fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }

    ~FileSink() override {
        if (fd_ >= 0) ::close(fd_);
        if (dir_fd_ >= 0) ::close(dir_fd_);
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    void emit(const std::string& record) override {
        std::string line = record + "\r\n";
        bool locked = dir_fd_ >= 0 && ::flock(dir_fd_, LOCK_EX) == 0;
        follow_path();
        if (must_rotate(line.size())) rotate();
        if (fd_ >= 0) write_all(fd_, line);
        if (locked) ::flock(dir_fd_, LOCK_UN);
    }

private:
    void open_file() {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) throw os_error(errno, path_);
    }

    void reopen() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }

    // Reopens by name when another process has rotated (or someone removed) the file.
    void follow_path() {
        struct stat by_name {
        }, by_handle{};
        if (fd_ < 0 || ::stat(path_.c_str(), &by_name) != 0 || ::fstat(fd_, &by_handle) != 0 ||
            by_name.st_dev != by_handle.st_dev || by_name.st_ino != by_handle.st_ino) {
            reopen();
        }
    }

    bool must_rotate(size_t line_length) const {
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
        // A device such as /dev/null is never renamed; an empty file is never rotated, so a
        // record longer than the limit still gets written.
        if (!S_ISREG(st.st_mode) || st.st_size == 0) return false;
        return st.st_size + static_cast<off_t>(line_length) >= LOG_LIMIT;
    }

    void rotate() {
        ::close(fd_);
        fd_ = -1;
        auto name = [this](int i) { return path_ + "." + std::to_string(i); };
        for (int i = LOG_BACKUPS - 1; i >= 1; --i) {
            if (::access(name(i).c_str(), F_OK) == 0) {
                ::unlink(name(i + 1).c_str());
                ::rename(name(i).c_str(), name(i + 1).c_str());
            }
        }
        ::unlink(name(1).c_str());
        ::rename(path_.c_str(), name(1).c_str());
        // Should a rename fail, the record still goes to the file by that name.
        reopen();
    }

    std::string path_;
    int fd_ = -1;
    int dir_fd_ = -1;
};

class ConsoleSink : public Sink {
public:
    void emit(const std::string& record) override {
        std::string line = record + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
};

struct Logger {
    // Recursive: a receiver that logs must not dead-lock the thread.
    std::recursive_mutex mu;
    std::vector<std::unique_ptr<Sink>> sinks;
    bool configured = false;
    std::map<int, LogHandler> extra;
    int next_id = 1;
};

// Never destroyed: records may be written from detached threads and static destructors until
// the very end of the process.
Logger& logger() {
    static Logger* const instance = std::make_unique<Logger>().release();
    return *instance;
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Info:
            return "INFO";
        case Level::Warning:
            return "WARNING";
        case Level::Error:
            return "ERROR";
    }
    return "INFO";
}

std::string format_record(Level level, std::string_view message) {
    std::string out = local_time_text(clock().wall_now());
    out += ' ';
    out += level_name(level);
    out += ' ';
    out += message;
    return out;
}

void setup_logging(const std::string& path, bool console) {
    auto file = std::make_unique<FileSink>(path);
    Logger& l = logger();
    std::lock_guard<std::recursive_mutex> lock(l.mu);
    l.sinks.push_back(std::move(file));
    if (console) l.sinks.push_back(std::make_unique<ConsoleSink>());
    l.configured = true;
}

void log_record(Level level, std::string_view message) noexcept {
    try {
        Logger& l = logger();
        std::lock_guard<std::recursive_mutex> lock(l.mu);
        for (auto& [id, handler] : l.extra) {
            try {
                handler(level, message);
            } catch (...) {
            }
        }
        if (!l.configured) {
            if (level != Level::Info) {
                std::string line(message);
                line += '\n';
                std::fwrite(line.data(), 1, line.size(), stderr);
                std::fflush(stderr);
            }
            return;
        }
        std::string record = format_record(level, message);
        for (auto& sink : l.sinks) {
            try {
                sink->emit(record);
            } catch (...) {
            }
        }
    } catch (...) {
    }
}

int add_log_handler(LogHandler handler) {
    Logger& l = logger();
    std::lock_guard<std::recursive_mutex> lock(l.mu);
    int id = l.next_id++;
    l.extra.emplace(id, std::move(handler));
    return id;
}

void remove_log_handler(int id) {
    Logger& l = logger();
    std::lock_guard<std::recursive_mutex> lock(l.mu);
    l.extra.erase(id);
}

}  // namespace kestrelink
