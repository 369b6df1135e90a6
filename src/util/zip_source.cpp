/*
 * Lets libzip read the files it packs, and write the archive itself, through callbacks over the
 * program's own file functions. Each source keeps its state in a heap object that changes hands to
 * libzip once the source exists and is deleted by the free command. A packed file is opened, read
 * and closed on command, its size and time being fixed beforehand. The archive goes into a
 * replacement file that is begun, written with seeks, then committed or dropped. Exceptions stop
 * at the callbacks, and an OsError is also kept in the caller's `failed`.
 */
#include "util/zip_source.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <new>

#include "util/file_open.h"
#include "util/zip_system.h"

namespace kestrelink {

namespace {

// What an archive entry made on Unix records of a file without the owner's right to write it.
constexpr uint32_t OWNER_WRITES = 0200;
constexpr uint32_t READ_ONLY_FLAG = 1;

// A source's failure: libzip is told the system's number, the program keeps the whole failure
// (the first one, where several follow).
zip_int64_t refused(zip_error_t& error, std::optional<OsError>& failed, int zip_code, const OsError& e) {
    // Both numbers are set: libzip's own code says what kind of step failed, the system's code
    // says why.
    zip_error_set(&error, zip_code, e.code);
    if (!failed) failed.emplace(e);
    return -1;
}

struct FileReads {
    std::string path;
    uint64_t size;
    std::time_t mtime;
    // A reference to the caller's object, so several sources can share it and the earliest failure
    // among them stays.
    std::optional<OsError>& failed;
    File file;
    uint64_t offset = 0;
    // Filled by open() and kept after the close command, which drops only `file`; attributes() can
    // therefore answer once the file is closed again.
    std::optional<uint32_t> mode;
    zip_error_t error;

    FileReads(std::string path, const FileFacts& facts, std::optional<OsError>& failed)
        : path(std::move(path)),
          size(facts.size),
          mtime(std::chrono::system_clock::to_time_t(facts.modified)),
          failed(failed) {
        zip_error_init(&error);
    }
    ~FileReads() { zip_error_fini(&error); }
    // A copy would finalize the same zip_error_t twice, and libzip holds this object's address as
    // its state.
    FileReads(const FileReads&) = delete;
    FileReads& operator=(const FileReads&) = delete;

    zip_int64_t refuse(int zip_code, const OsError& e) { return refused(error, failed, zip_code, e); }

    zip_int64_t open() {
        file = open_file(path, OpenMode::read);
        // Starting at zero again lets libzip open the same source a second time and read it from
        // the beginning.
        offset = 0;
        mode = zip_file_mode(file.get());
        return 0;
    }

    // At most the size stated (a file that grew meanwhile is cut there); an empty file is read
    // to its end, as libzip's own file source does.
    zip_int64_t read(void* data, zip_uint64_t len) {
        if (!file) {
            zip_error_set(&error, ZIP_ER_INTERNAL, 0);
            return -1;
        }
        // With size 10, offset 8 and len 4096 this asks for 2 bytes; at offset 10 it asks for 0,
        // which libzip takes as the end. The inner min keeps the unsigned subtraction from
        // wrapping if the offset ever passed the size.
        const uint64_t want = size > 0 ? std::min<uint64_t>(len, size - std::min(size, offset)) : len;
        size_t got = 0;
        // One read may bring less than was asked, so it repeats until the buffer has its share or
        // a read of 0 marks the end. A file that shrank gives a short count here, not an error.
        while (got < want) {
            const size_t n = read_some(file.get(), static_cast<char*>(data) + got, want - got, path);
            if (n == 0) break;
            got += n;
        }
        // Moved only after the loop, so a read that throws leaves the offset where it was.
        offset += got;
        return static_cast<zip_int64_t>(got);
    }

    zip_int64_t stat(void* data, zip_uint64_t len) {
        // The macro checks that libzip's buffer can hold the structure; if not, it sets `error`
        // and gives null.
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = size;
        st->mtime = mtime;
        // libzip looks only at fields whose bit is set in `valid`, so a field filled without its
        // bit would go unnoticed.
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(*st);
    }

    zip_int64_t attributes(void* data, zip_uint64_t len) {
        auto* a = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, len, &error);
        if (!a) return -1;
        zip_file_attributes_init(a);
        // Without a mode `valid` stays empty, and libzip falls back on its own defaults for the
        // entry.
        if (mode) {
            a->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
            a->host_system = ZIP_OPSYS_UNIX;
            // Unix mode goes into the upper 16 bits, the DOS read-only flag into the lowest. Mode
            // 0644 gives 0x01A40000; 0444 lacks the owner's write bit and gives 0x01240001.
            a->external_file_attributes = (*mode << 16) | ((*mode & OWNER_WRITES) ? 0 : READ_ONLY_FLAG);
        }
        return sizeof(*a);
    }
};

// libzip's C frames never see an exception: every failure becomes its error and -1.
zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) noexcept {
    auto* self = static_cast<FileReads*>(state);
    try {
        switch (cmd) {
            case ZIP_SOURCE_OPEN:
                return self->open();
            case ZIP_SOURCE_READ:
                return self->read(data, len);
            case ZIP_SOURCE_CLOSE:
                self->file.reset();
                return 0;
            case ZIP_SOURCE_STAT:
                return self->stat(data, len);
            case ZIP_SOURCE_GET_FILE_ATTRIBUTES:
                return self->attributes(data, len);
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&self->error, data, len);
            case ZIP_SOURCE_FREE:
                // Ends the ownership libzip took over in zip_file_source; nothing may touch `self`
                // after this.
                delete self;
                return 0;
            case ZIP_SOURCE_SUPPORTS:
                // The argument list is variadic and must end in -1. Seeking is not offered, so
                // libzip reads the source from front to back.
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                      ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
            default:
                zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    } catch (const OsError& e) {
        // Only an OsError reaches the caller's `failed`; the two handlers below leave it alone and
        // tell libzip alone.
        return self->refuse(cmd == ZIP_SOURCE_OPEN ? ZIP_ER_OPEN : ZIP_ER_READ, e);
    } catch (const std::bad_alloc&) {
        zip_error_set(&self->error, ZIP_ER_MEMORY, 0);
    } catch (...) {
        zip_error_set(&self->error, ZIP_ER_INTERNAL, 0);
    }
    return -1;
}

// The archive's bytes on their way into a FileReplacement.
struct ArchiveWrites {
    FilePlace place;
    std::optional<OsError>& failed;
    // Holds a file from the begin command until commit, rollback or an OsError; write(), seek()
    // and the commit rely on it being there. Destroying it before finish() abandons the new file.
    std::optional<FileReplacement> out;
    uint64_t position = 0;
    uint64_t end = 0;
    zip_error_t error;

    ArchiveWrites(const FilePlace& place, std::optional<OsError>& failed) : place(place), failed(failed) {
        zip_error_init(&error);
    }
    ~ArchiveWrites() { zip_error_fini(&error); }
    ArchiveWrites(const ArchiveWrites&) = delete;
    ArchiveWrites& operator=(const ArchiveWrites&) = delete;

    zip_int64_t refuse(int zip_code, const OsError& e) { return refused(error, failed, zip_code, e); }

    zip_int64_t write(const void* data, zip_uint64_t len) {
        out->write(std::string_view(static_cast<const char*>(data), static_cast<size_t>(len)));
        position += len;
        // Writing after a seek back must not shorten the known length: after 100 bytes, a seek to
        // 10 and 4 more bytes, position is 14 and end still 100.
        end = std::max(end, position);
        return static_cast<zip_int64_t>(len);
    }

    zip_int64_t seek(void* data, zip_uint64_t len) {
        // libzip's helper works out the target from the start, the position or the end, and
        // refuses one outside 0 to `end` by setting `error`.
        const zip_int64_t to = zip_source_seek_compute_offset(position, end, data, len, &error);
        if (to < 0) return -1;
        out->seek(static_cast<uint64_t>(to));
        position = static_cast<uint64_t>(to);
        return 0;
    }

    // What stands at the name is no archive libzip should read or keep: the new one replaces it.
    zip_int64_t stat() {
        // A read error with ENOENT is how libzip recognises an archive that does not exist yet, so
        // it goes on to create one.
        zip_error_set(&error, ZIP_ER_READ, ENOENT);
        return -1;
    }
};

zip_int64_t write_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) noexcept {
    auto* self = static_cast<ArchiveWrites*>(state);
    try {
        switch (cmd) {
            case ZIP_SOURCE_BEGIN_WRITE:
                self->out.reset();
                self->out.emplace(self->place);
                self->position = self->end = 0;
                return 0;
            case ZIP_SOURCE_WRITE:
                return self->write(data, len);
            case ZIP_SOURCE_SEEK_WRITE:
                return self->seek(data, len);
            case ZIP_SOURCE_TELL_WRITE:
                return static_cast<zip_int64_t>(self->position);
            case ZIP_SOURCE_COMMIT_WRITE:
                // The new file takes its place here. If that throws, the handler below drops it
                // and libzip sees a failed commit.
                self->out->finish();
                self->out.reset();
                return 0;
            case ZIP_SOURCE_ROLLBACK_WRITE:
                self->out.reset();
                return 0;
            case ZIP_SOURCE_STAT:
                return self->stat();
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&self->error, data, len);
            case ZIP_SOURCE_FREE:
                delete self;
                return 0;
            case ZIP_SOURCE_SUPPORTS:
                // libzip opens only a source that could be read and sought as well; an archive that is
                // not there is never read.
                return zip_source_make_command_bitmap(
                    ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
                    ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE,
                    ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                    ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
            // The commands for reading, plain seeking and removing, though listed as supported
            // above, end here when called.
            default:
                zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    } catch (const OsError& e) {
        // An unfinished file is given up at once, without waiting for libzip's rollback, which
        // then finds nothing left to drop.
        self->out.reset();
        return self->refuse(ZIP_ER_WRITE, e);
    } catch (const std::bad_alloc&) {
        zip_error_set(&self->error, ZIP_ER_MEMORY, 0);
    } catch (...) {
        zip_error_set(&self->error, ZIP_ER_INTERNAL, 0);
    }
    return -1;
}

}  // namespace

zip_source_t* zip_replacement_source(const FilePlace& place, std::optional<OsError>& failed, zip_error_t* error) {
    // The unique_ptr owns the state until libzip has accepted it, so it is freed here when no
    // source can be made.
    auto writes = std::make_unique<ArchiveWrites>(place, failed);
    zip_source_t* src = zip_source_function_create(write_callback, writes.get(), error);
    if (src) writes.release();  // libzip frees it with the source
    return src;
}

zip_source_t* zip_file_source(zip_t* za, const std::string& path, const FileFacts& facts,
                              std::optional<OsError>& failed) {
    // Nothing is opened yet; a file that vanishes before libzip reaches its entry fails at the
    // open command.
    auto reads = std::make_unique<FileReads>(path, facts, failed);
    zip_source_t* src = zip_source_function(za, callback, reads.get());
    if (src) reads.release();  // libzip frees it with the source
    return src;
}

}  // namespace kestrelink
