#include "platform/log_file.h"

#include <windows.h>

#include <cerrno>
#include <string_view>

#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/file_replace.h"
#include "util/system_file.h"
#include "util/win32/held_names.h"
#include "util/win32/win_handle.h"
#include "util/win32/windows_error.h"

namespace kestrelink::platform {

namespace {

// The writers' lock is one byte far past any record, so that it never stands in a reader's way.
constexpr DWORD LOCK_AT_HIGH = 0x40000000;

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

// Each writer locks the file it is about to write and then checks that the name still leads to
// that file: a writer that another has just rotated away from finds out under the lock and moves
// on to the new file. So whoever writes to the file at the name holds its lock, rotation
// included, and the records of several processes never mix nor pass the limit. The file is
// opened to append only and shared whole, so that another process may rename it while it is
// open here.
//
// In the held data folder (util/held_folder.h) the file and its rotated ones are opened, looked at,
// renamed and removed through the folder's handle, never through its name.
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
    explicit LogFile(std::string path) : path_(std::move(path)) {
        make_parent_folder(path_);
        open_file();
    }

    void emit(const std::string& record) override {
        const std::string line = record + "\r\n";
        for (int round = 0;; ++round) {
            if (!file_.valid()) reopen();
            if (!file_.valid()) return;
            OVERLAPPED at{};
            at.OffsetHigh = LOCK_AT_HIGH;
            // A device such as NUL takes no lock; it is written as it is.
            const bool locked = LockFileEx(file_.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
            // Three rounds at most: a rename that keeps failing must not hold the record up.
            if (locked && round < 3) {
                const bool moved_on = !at_name() || (must_rotate(line.size()) && rotate());
                if (moved_on) {
                    UnlockFileEx(file_.get(), 0, 1, 0, &at);
                    reopen();
                    continue;
                }
            }
            write_every_byte_or_lose(file_.get(), line);
            if (locked) UnlockFileEx(file_.get(), 0, 1, 0, &at);
            return;
        }
    }

private:
    // The file at the name, or an OsError naming it. The old handle goes first: a file removed
    // by name goes only with its last handle, and until then its name can be neither opened nor
    // made anew.
    void open_file() {
        file_.reset();
        file_.reset(create_file(path_,
                                FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                                SHARE_ALL, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT));
        if (!file_.valid()) throw last_windows_error(path_);
        refuse_foreign_file(file_.get(), path_);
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
        WinHandle by_name(create_file(path_, FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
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

    // Under the lock of the file at the name, which stays open (and locked) while it moves.
    // Whether it moved.
    bool rotate() {
        auto name = [this](int i) { return path_ + "." + std::to_string(i); };
        for (int i = LOG_FILE_BACKUPS - 1; i >= 1; --i) {
            if (file_attributes(name(i)) != INVALID_FILE_ATTRIBUTES) {
                delete_file(name(i + 1));
                replace_file(name(i), name(i + 1));
            }
        }
        delete_file(name(1));
        // Should the rename fail, the record still goes to the file by that name.
        return replace_file(path_, name(1));
    }

    std::string path_;
    WinHandle file_;
};

}  // namespace

std::unique_ptr<LogSink> open_log_file(const std::string& path) {
    return std::make_unique<LogFile>(path);
}

}  // namespace kestrelink::platform
