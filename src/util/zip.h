#pragma once
// ZIP archives (libzip). The only module that includes the library.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/file_place.h"
#include "util/zip_directory.h"

namespace kestrelink {

struct ZipInput {
    std::string name;  // entry name, UTF-8, "/" between folders; a final "/" makes a folder entry
    std::string path;  // the file whose bytes go in (a folder entry takes its time from it, if given)
};

// Writes a new archive at `path`: every file deflated under its name (non-ASCII names flagged as
// UTF-8) and stamped with its modification time, clamped to the range a ZIP time can hold
// (1980-01-01 to 2107-12-31). `comment` becomes the archive comment. The archive is written
// beside `path` and replaces any file there in one rename, so a reader sees the old archive or
// the new one. A file that cannot be read throws OsError naming that file, a full disk one
// naming `path`, each in the system's own words (Windows': "[WinError 32] …"); `path` is then as
// it was, and nothing is left beside it. The files are read through the program's own reads, one
// open at a time.
void write_zip(const std::string& path, const std::vector<ZipInput>& files, std::string_view comment = {});
// The same for the file `name` in the folder `folder`, or at `place` (util/file_place.h).
void write_zip(const OwnFolder& folder, const std::string& name, const std::vector<ZipInput>& files,
               std::string_view comment = {});
void write_zip(const FilePlace& place, const std::vector<ZipInput>& files, std::string_view comment = {});

struct ZipEntry {
    std::string name;  // as stored; a folder entry ends with "/"
    uint64_t size = 0;
    std::time_t mtime = 0;
};

class ZipReader {
public:
    // Throws OsError when the file cannot be read and RuntimeError when it is not a ZIP archive.
    explicit ZipReader(const std::string& path);
    // Reads the archive from `stream` (any position; it is read from its start), which the
    // reader takes over: it is closed when the reader goes, or at once when this throws.
    // `name` stands for the archive in messages. Throws ZipTooLargeError past `limits` (having
    // read only the archive's end and the fixed part of each directory record), else OsError
    // and RuntimeError as above.
    ZipReader(std::FILE* stream, const std::string& name, const ZipLimits& limits = {});
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    std::string comment() const;
    // The entries in archive order.
    const std::vector<ZipEntry>& entries() const { return entries_; }
    std::string read(size_t index) const;
    // Hands the bytes of entry `index` to `sink` piece by piece, so an entry of any size can
    // be written out without being held in memory. Stops at what `sink` throws.
    void read_to(size_t index, const std::function<void(std::string_view)>& sink) const;
    // Writes entry `index` to `dest` (replacing a file there only once the entry is written
    // whole, as write_file_atomic does; creating missing parent folders); a folder entry creates
    // the folder. Links on the way are followed, so this is for
    // archives the program made itself; the caller checks the entry's name first.
    void extract(size_t index, const std::string& dest) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<ZipEntry> entries_;
};

}  // namespace kestrelink
