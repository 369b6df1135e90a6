#pragma once
// A file open through the system's own handle (a descriptor on Linux, a HANDLE on Windows), and
// the one rule by which a file the program writes counts: it is finished only once the system,
// asked through the handle, says the file holds at least what it held before the first write
// plus every byte written since, whatever each write answered; the close that follows counts too.
// FileWriter (util/file_writer.h) and the folder handle's files (platform/folder_handle.h) are
// built on it. Failures throw OsError naming the file's subject in the system's own words:
// "[Errno 28] No space left on device: 'subject'" on Linux, "[WinError 112] <Windows' own text>:
// 'subject'" on Windows, never the C library's English.
//
//   SystemFile out = SystemFile::open(path, OpenMode::create_new);
//   out.write(bytes);
//   out.finish();  // the bytes are in the file only once this returned
//
//   const std::string all = SystemFile::open(path, OpenMode::read).read_all();
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "util/errors.h"
#include "util/file_open.h"
#include "util/file_place.h"
#include "util/unique_handle.h"

namespace kestrelink {

// The system's calls on an open file, one call each, answering as the system does: 0, or the
// system's own number of the failure. The program's own are the system's; a test installs its own
// (set_file_calls) to make the system answer what a test machine cannot make it answer: a write
// that reports bytes a lower layer then loses, a read refused for a range another program locked.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    // One write of up to `size` bytes at the file's position; `done`: how many went in.
    virtual SystemError write(SystemHandle h, const char* data, size_t size, size_t& done) noexcept;
    // One read of up to `size` bytes; `got`: how many came, 0 at the end of the file.
    virtual SystemError read(SystemHandle h, char* into, size_t size, size_t& got) noexcept;
    // What the file holds now.
    virtual SystemError size(SystemHandle h, uint64_t& bytes) noexcept;
    // The handle is gone after the call, whatever it answered.
    virtual SystemError close(SystemHandle h) noexcept;
    // Told of the file at `path` that SystemFile::open has just opened as `h`, before anything
    // else is done with it: a new file as the call that made it left it. The system's own does
    // nothing; a test looks at the file in that moment.
    virtual void opened(SystemHandle h, const std::string& path) noexcept;
};

FileCalls& file_calls();
// Installs `calls` for the whole process (nullptr: the system's own again). Tests only; `calls`
// must outlive every file call made meanwhile.
void set_file_calls(FileCalls* calls);

// The failure of a file call as an OsError naming `subject`, in the system's own form.
OsError file_call_error(SystemError error, std::string_view subject);
// A full disk (ENOSPC; ERROR_DISK_FULL on Windows) naming `subject`.
OsError full_disk_error(std::string_view subject);

// `path` opened as `mode` says (every OpenMode), with the sharing and the refusals of open_file.
// Throws as open_file does, naming `subject`. The caller owns the handle (SystemFile takes it).
SystemHandle open_system_file(const std::string& path, OpenMode mode, std::string_view subject);
// The same for a place (util/file_place.h).
SystemHandle open_system_file(const FilePlace& place, OpenMode mode, std::string_view subject);

// Writes all of `bytes` at the file's position (its end, for a file opened to append), as many
// calls as it takes. A write the system refuses throws its error; a write that makes no progress
// is a full disk (ENOSPC; ERROR_DISK_FULL on Windows), as nothing else leaves room for none.
void write_every_byte(SystemHandle h, std::string_view bytes, std::string_view subject);

// Moves the position of the file open as `h` to byte `offset` from its start: 0, or the system's
// number of the failure.
SystemError seek_handle(SystemHandle h, uint64_t offset) noexcept;

// write_every_byte for a writer that loses what cannot be written and goes on (a log on a full
// disk): false on any failure. On Linux a file opened to append takes what fits in one call
// whole, so one record never mixes with another process's.
bool write_every_byte_or_lose(SystemHandle h, std::string_view bytes) noexcept;

// Every byte from the file's position to its end, each read checked: a read the system refuses
// throws its error naming `subject` (Windows: a range another program locked is "[WinError 33]
// …"; Linux: a folder is "[Errno 21] Is a directory").
std::string read_every_byte(SystemHandle h, std::string_view subject);

// The system's handle under an open stream (its descriptor on Linux, its HANDLE on Windows); the
// stream keeps owning it. What one part hands another to act on the very file it opened.
SystemHandle system_handle_of(std::FILE* f) noexcept;

struct SystemHandleTraits {
    using handle_type = SystemHandle;
#ifdef _WIN32
    // INVALID_HANDLE_VALUE; some calls fail with a null handle instead: neither is closed.
    static SystemHandle empty() noexcept {
        return reinterpret_cast<SystemHandle>(~uintptr_t{0});
    }
    static bool valid(SystemHandle h) noexcept {
        return h != empty() && h != nullptr;
    }
#else
    static int empty() noexcept {
        return -1;
    }
    static bool valid(int fd) noexcept {
        return fd >= 0;
    }
#endif
    static void close(SystemHandle h) noexcept;  // quietly
};

// An open file that closes quietly when it goes, moved but never copied.
class SystemFile {
public:
    SystemFile() noexcept = default;
    // Takes `h`, just opened; errors name `subject`.
    SystemFile(SystemHandle h, std::string subject) noexcept : handle_(h), subject_(std::move(subject)) {}
    // open_system_file into a SystemFile; errors name `subject`, `path` when it is empty.
    static SystemFile open(const std::string& path, OpenMode mode, std::string subject = {});
    static SystemFile open(const FilePlace& place, OpenMode mode, std::string subject = {});

    SystemFile(SystemFile&&) noexcept = default;
    SystemFile& operator=(SystemFile&&) noexcept = default;

    explicit operator bool() const noexcept { return handle_.valid(); }
    SystemHandle get() const noexcept { return handle_.get(); }
    const std::string& subject() const noexcept { return subject_; }
    // The bytes write() took so far.
    uint64_t written() const noexcept { return written_; }

    // write_every_byte. Before the first byte goes in, the file's size is taken: an append keeps
    // what was there in front of what it writes.
    void write(std::string_view bytes);
    // For a new file written out of order (an archive whose entries' heads are written once their
    // sizes are known): the next write goes to byte `offset`. check_whole() then asks for every
    // byte up to the furthest one written.
    void seek(uint64_t offset);
    // read_every_byte.
    std::string read_all();
    // The file's size as the system knows it now, through the handle.
    uint64_t size() const;
    // Throws the full-disk error naming the subject when the file holds less than it held before
    // the first write plus what was written since: a full disk whose last writes a lower layer
    // took and then lost.
    void check_whole() const;
    // check_whole, then the close, whose failure counts as well. A file found short stays open
    // (its holder may still take it away through the handle; it closes when the object goes);
    // after the close the object holds nothing, also when the close failed.
    void finish();

private:
    UniqueHandle<SystemHandleTraits> handle_;
    std::string subject_;
    bool measured_ = false;
    uint64_t before_ = 0;  // what the file held before the first write
    uint64_t written_ = 0;
    bool seeked_ = false;
    uint64_t position_ = 0;  // from the file's start, once seek() was called
    uint64_t end_ = 0;       // the furthest byte written, once seek() was called
};

}  // namespace kestrelink
