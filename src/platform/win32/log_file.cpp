#include "platform/log_file.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/file_replace.h"
#include "util/own_folder.h"
#include "util/retry_pause.h"
#include "util/system_file.h"
#include "util/win32/owner_only_rights.h"
#include "util/win32/place_calls.h"
#include "util/win32/win_handle.h"
#include "util/win32/windows_error.h"

namespace kestrelink::platform {

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// How long a writer waits for the writers' lock before it writes without it: only the program's
// own processes may hold it, each for one record, and one of them stuck there stops no other.
constexpr auto LOCK_WAIT = std::chrono::seconds(2);

// Records kept while the file takes none (a range of it locked), and how often they are tried.
constexpr size_t KEPT_BYTES = 1 << 20;
constexpr size_t KEPT_RECORDS = 10000;
constexpr auto RETRY_EVERY = std::chrono::milliseconds(250);
constexpr size_t WRITE_BATCH = 1 << 16;

struct FileId {
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const FileId&) const = default;
};

bool id_of(HANDLE h, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return false;
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

// The writers' lock: an exclusive lock on the first byte of a file beside the log that only the
// program's account may open (kestrelink.log.lock, owner-only from the call that makes it:
// util/win32/owner_only_rights.h). Any user may open the log itself, and a read handle takes a
// lock on any range of it; the lock file none can. Held for one record and its rotation.
class WritersLock {
public:
    explicit WritersLock(HANDLE file) : file_(file) {
        if (!file_) return;
        const auto until = std::chrono::steady_clock::now() + LOCK_WAIT;
        for (DWORD pause = 1;; pause = std::min<DWORD>(pause * 2, 20)) {
            OVERLAPPED at{};
            if (LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
                locked_ = true;
                return;
            }
            if (GetLastError() != ERROR_LOCK_VIOLATION || std::chrono::steady_clock::now() >= until) return;
            Sleep(pause);
        }
    }
    ~WritersLock() {
        OVERLAPPED at{};
        if (locked_) UnlockFileEx(file_, 0, 1, 0, &at);
    }
    WritersLock(const WritersLock&) = delete;
    WritersLock& operator=(const WritersLock&) = delete;

private:
    HANDLE file_;
    bool locked_ = false;
};

// Each writer takes the writers' lock and then checks that the name still leads to the file it
// holds: a writer that another has just rotated away from finds out under the lock and moves on
// to the new file. So the records of several processes never mix nor pass the limit. The file is
// opened to append only and shared whole, so that another process may rename it while it is open
// here.
//
// Windows' byte-range locks hold writes off: a user who opened the log to read may lock a range
// of it, and a write there fails. A record is then kept, and written once the file takes it, in
// order, on the next record or by a thread that tries every RETRY_EVERY; so no record of the
// service waits on a user's lock. Past KEPT_BYTES or KEPT_RECORDS later records are dropped, and
// one record after the kept ones says how many.
//
// Windows' share modes let a reader of the log or of a rotated file that does not share deletion
// refuse the rotation's renames. No record waits for such a reader: the rotation is given up at
// once and the record written into the file at the name, which grows past the limit meanwhile,
// and the rotation is tried again only once ROTATION_RETRY has passed (util/retry_pause.h), done
// once the files are free.
//
// In the data folder the role holds (util/own_folder.h) the file and its rotated ones are opened,
// looked at, renamed and removed through the folder's handle, never through its name.
//
// The name is opened as itself, never through a link (a reparse point) there, and the file judged
// through its handle (util/file_open.h): a link, a second name (but in the folder the role holds,
// where only an administrator who kept a copy of the log adds one) or another user's file at the
// name is never written through. The record is then lost for the file (standard output still gets its
// copy), and the next record tries the name again: making the file anew would put the log into a
// folder that is not the program's own, which the next start moves aside or cleans
// (common/data_folder.h).
class LogFile : public LogSink {
public:
    explicit LogFile(std::string path) : path_(std::move(path)), at_(OwnFile::by_path(path_)) {
        make_parent_folder(path_);
        open_file();
        open_lock();
    }

    LogFile(const OwnFolder& folder, const std::string& name)
        : path_(folder.path_of(name)), at_(OwnFile::in(folder, name)) {
        open_file();
        open_lock();
    }

    ~LogFile() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (retry_.joinable()) retry_.join();
    }

    void emit(const std::string& record) override {
        std::lock_guard lock(mutex_);
        // Behind records already kept, a record waits its turn with them: the thread writes them
        // all once the file takes them, and no record pays for a file that takes none.
        const bool behind = !kept_.empty();
        keep(record + "\r\n");
        if (!behind) write_kept();
        if (!kept_.empty()) retry_later();
    }

private:
    enum class Written { whole, kept_out, lost };

    // `line` after those kept before it; dropped, and counted, past the bound.
    void keep(std::string line) {
        // The first is always kept, however long: it is the one being written.
        const bool full = !kept_.empty() && (kept_.size() >= KEPT_RECORDS || kept_bytes_ + line.size() > KEPT_BYTES);
        if (dropped_ > 0 || full) {
            ++dropped_;
            return;
        }
        kept_bytes_ += line.size();
        kept_.push_back(std::move(line));
    }

    // Writes the kept records in order, as far as the file takes them now: as many at once as
    // WRITE_BATCH holds, so that a thousand records kept cost a few writes.
    void write_kept() {
        if (!lock_.valid()) open_lock();
        const WritersLock writers(lock_.get());
        while (!kept_.empty()) {
            std::string batch;
            for (const std::string& line : kept_) {
                if (!batch.empty() && batch.size() + line.size() > WRITE_BATCH) break;
                batch += line;
            }
            size_t done = 0;
            const Written written = ready_for(batch.size()) ? write(batch, done) : Written::lost;
            forget(written == Written::kept_out ? done : batch.size());
            if (written == Written::kept_out) return;
            if (kept_.empty() && dropped_ > 0) {
                std::string said =
                    format_record(Level::Warning, fmt::format("Журнал: не записано записей: {} — файл журнала "
                                                              "держала занятым другая программа",
                                                              dropped_)) +
                    "\r\n";
                dropped_ = 0;
                kept_bytes_ += said.size();
                kept_.push_back(std::move(said));
            }
        }
    }

    // The first `bytes` of the kept records, written or lost.
    void forget(size_t bytes) {
        while (bytes > 0 && !kept_.empty()) {
            std::string& line = kept_.front();
            const size_t part = std::min(bytes, line.size());
            kept_bytes_ -= part;
            bytes -= part;
            if (part == line.size())
                kept_.pop_front();
            else
                line.erase(0, part);
        }
    }

    // `bytes` at the end of the file; `done`: how many went in.
    Written write(std::string_view bytes, size_t& done) {
        while (done < bytes.size()) {
            size_t put = 0;
            const SystemError error = file_calls().write(file_.get(), bytes.data() + done, bytes.size() - done, put);
            if (error == ERROR_LOCK_VIOLATION) return Written::kept_out;
            if (error != 0 || put == 0) return Written::lost;
            done += std::min(put, bytes.size() - done);
        }
        return Written::whole;
    }

    // Whether there is a file at the name to write a line of `size` bytes into, rotated first
    // when it would reach the limit.
    bool ready_for(size_t size) {
        // Three rounds at most: a rename that keeps failing must not hold the record up.
        for (int round = 0; round < 3; ++round) {
            if (!file_.valid()) reopen();
            if (!file_.valid()) return false;
            // A device such as NUL is written as it is.
            if (GetFileType(file_.get()) != FILE_TYPE_DISK) return true;
            const bool moved_on = !at_name() || (must_rotate(size) && rotation_.due() && rotated());
            if (!moved_on) return true;
            reopen();
        }
        return file_.valid();
    }

    // A thread writes the kept records when no new one comes, and ends with the sink. It cannot
    // log what goes wrong in it (the log is what failed), so it keeps the records and tries again.
    void retry_later() {
        if (!retry_.joinable()) {
            retry_ = std::thread([this] {
                std::unique_lock lock(mutex_);
                while (!stop_) {
                    wake_.wait_for(lock, RETRY_EVERY);
                    if (stop_ || kept_.empty()) continue;
                    try {
                        write_kept();
                    } catch (...) {
                    }
                }
            });
        }
    }

    // The writers' lock file, or none when what stands at its name is not the program's own.
    void open_lock() noexcept {
        const std::string name = path_ + ".lock";
        // The program's roles alone (the service and an administrator's command log alike), given in
        // the call that makes it: a user who could open the file could lock it.
        const LocalMemory<void> rights = roles_only_descriptor();
        if (!rights) return;
        lock_.reset(create_file(at(".lock"), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, SHARE_ALL, rights.get(),
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT));
        if (!lock_.valid()) return;
        try {
            refuse_foreign_file(lock_.get(), name, at_.folder() != nullptr);
        } catch (...) {
            lock_.reset();
        }
    }

private:
    // The file at the name, or an OsError naming it. The old handle goes first: a file removed
    // by name goes only with its last handle, and until then its name can be neither opened nor
    // made anew.
    void open_file() {
        file_.reset();
        file_.reset(create_file(at(),
                                FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                                SHARE_ALL, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT));
        if (!file_.valid()) throw last_windows_error(path_);
        refuse_foreign_file(file_.get(), path_, at_.folder() != nullptr);
    }

    // open_file for a record: no file when the name holds nothing to write into.
    void reopen() noexcept {
        try {
            open_file();
        } catch (...) {
            file_.reset();
        }
    }

    // Whether the name still leads to the file this writer holds. A file removed while open
    // here may keep its name until its last handle goes, and even open again by it (Wine), so
    // a file without links or on its way out is no longer at the name whatever the name shows.
    // A link at the name is itself what stands there, not what it leads to.
    bool at_name() const {
        FILE_STANDARD_INFO standard{};
        if (!GetFileInformationByHandleEx(file_.get(), FileStandardInfo, &standard, sizeof standard) ||
            standard.DeletePending || standard.NumberOfLinks == 0)
            return false;
        WinHandle by_name(create_file(at(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
        FileId mine, named;
        return by_name.valid() && id_of(file_.get(), mine) && id_of(by_name.get(), named) && mine == named;
    }

    bool must_rotate(size_t line_length) const {
        LARGE_INTEGER size{};
        if (GetFileType(file_.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file_.get(), &size)) return false;
        // An empty file is never rotated, so a record longer than the limit still gets written.
        if (size.QuadPart == 0) return false;
        return static_cast<uint64_t>(size.QuadPart) + line_length >= LOG_FILE_LIMIT;
    }

    // rotate(), tried again only once the pause after a failure has passed: a reader that keeps
    // a rotated file open may refuse every rotation for as long as it likes, and the records go
    // on into the file at the name meanwhile, past the limit.
    bool rotated() {
        if (rotate()) {
            rotation_.succeeded();
            return true;
        }
        rotation_.failed();
        return false;
    }

    // Whether each file the rotation renames or removes may be removed now: a reader that does
    // not share deletion (any user may open the log and its older files to read) refuses that
    // for as long as it holds the file, and then nothing is touched, so that no older file goes
    // while the newer ones cannot follow. Only a reader who opens one in the moment between
    // this look and the renames costs an older file.
    bool all_may_move() const {
        for (int i = 0; i <= LOG_FILE_BACKUPS; ++i) {
            const WinHandle file(create_file(at(i == 0 ? std::string() : "." + std::to_string(i)), DELETE | SYNCHRONIZE,
                                             SHARE_ALL, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS));
            if (file.valid()) continue;
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
        }
        return true;
    }

    // Under the writers' lock, the file at the name staying open while it moves. Whether it
    // moved. No rename here waits for a holder (util/file_replace.h): the records wait for this.
    bool rotate() {
        if (!all_may_move()) return false;
        auto name = [this](int i) { return at("." + std::to_string(i)); };
        for (int i = LOG_FILE_BACKUPS - 1; i >= 1; --i) {
            if (file_attributes(name(i)) != INVALID_FILE_ATTRIBUTES) {
                delete_file(name(i + 1));
                replace_file_now(name(i), name(i + 1));
            }
        }
        delete_file(name(1));
        // Should the rename fail, the record still goes to the file by that name.
        return replace_file_now(at(), name(1));
    }

    // Where the file calls on the log, or on the file `suffix` names beside it, go.
    FilePlace at(const std::string& suffix = {}) const { return at_.place(suffix); }

    std::string path_;
    OwnFile at_;
    WinHandle file_;
    WinHandle lock_;
    RetryPause rotation_{ROTATION_RETRY};
    std::mutex mutex_;
    std::deque<std::string> kept_;
    size_t kept_bytes_ = 0;
    uint64_t dropped_ = 0;
    bool stop_ = false;
    std::condition_variable wake_;
    std::thread retry_;
};

}  // namespace

std::unique_ptr<LogSink> open_log_file(const std::string& path) {
    return std::make_unique<LogFile>(path);
}

std::unique_ptr<LogSink> open_log_file(const OwnFolder& folder, const std::string& name) {
    return std::make_unique<LogFile>(folder, name);
}

}  // namespace kestrelink::platform
