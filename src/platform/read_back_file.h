#pragma once
// A file read back at any place, a block at a time: a print job that was kept in a file while it
// arrived (see print/job_buffer.h) on its way to the spooler. A job's own temporary file can also
// give back what has been read. The file is removed once the job is printed, so the bytes the
// spooler already has need neither the disk nor the system's file cache any more: a big job then
// never holds its bytes twice, once in its file and once in the spooler's copy, and that copy is
// written into the cache pages just given back rather than fresh ones.
//
// Use (one thread at a time):
//     ReadBackFile f = ReadBackFile::open(place, ReadBackFile::Use::give_back);  // OsError
//     size_t got = f.read_at(offset, buffer, n);  // fewer than n only where the file ends
//     f.give_back(offset);                        // the bytes before `offset` are done with
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "util/file_place.h"

namespace kestrelink::platform {

class ReadBackFile {
public:
    enum class Use {
        read,       // the file stays as it is
        give_back,  // the file is the job's own, and give_back() may free its bytes
    };

    // Opens `place` (a job's file in the folder that holds it, or a path text): for giving back also for writing, since
    // freeing bytes changes the file. Throws OsError naming the path.
    static ReadBackFile open(const FilePlace& place, Use use);

    ReadBackFile(ReadBackFile&& o) noexcept;
    ReadBackFile& operator=(ReadBackFile&& o) noexcept;
    ReadBackFile(const ReadBackFile&) = delete;
    ReadBackFile& operator=(const ReadBackFile&) = delete;
    ~ReadBackFile();

    // The file's size when it was opened.
    uint64_t size() const { return size_; }

    // Reads at most `n` bytes from `offset` into `to`; fewer only where the file ends. Throws
    // OsError naming the path.
    size_t read_at(uint64_t offset, char* to, size_t n);

    // The bytes before `end` will not be read again: their room on the disk and in the file
    // cache is freed at once, while the file keeps its size (what was there reads as zeros).
    // Does nothing for a file opened to read only, or on a file system that cannot free part of
    // a file (the bytes then go with the file). Never throws.
    void give_back(uint64_t end) noexcept;

private:
    struct Handle;
    ReadBackFile(std::unique_ptr<Handle> h, uint64_t size);

    std::unique_ptr<Handle> h_;
    uint64_t size_ = 0;
};

}  // namespace kestrelink::platform
