#pragma once
// A file written through the system's own calls (write(2) on Linux, WriteFile on Windows; never
// the C library's streams, whose failures speak the C library's English on Windows and which
// Wine's even answers with success on a full disk), by its path: a SystemFile (util/system_file.h)
// that remembers the path it opened. Every write is checked as it is made, and finish() checks
// through the handle that the file holds every byte written, whatever a lower layer answered,
// before the close, whose failure counts too. Every failure throws OsError
// naming the file: "[Errno 28] No space left on device: 'path'" on Linux, Windows' number and
// its own text on Windows ("[WinError 112] …: 'path'").
//
//   FileWriter out(path, OpenMode::create_new);  // throws as open_file does
//   out.write(head);
//   out.write(body);
//   out.finish();  // the bytes are in the file only once this returned
//
// A writer that goes unfinished (a write failed, the caller gave up) closes its file quietly and
// leaves it as far as it got: callers that must never leave a short file behind write a
// temporary and remove it (util/file.h's write_file_atomic, FileReplacement).
#include <cstdint>
#include <string>
#include <string_view>

#include "util/file_open.h"
#include "util/system_file.h"

namespace kestrelink {

class FileWriter {
public:
    // `mode`: OpenMode::write (emptied or made), append or append_owner_only (every write at the
    // end), create_new or create_owner_only.
    // Errors name `subject`, `path` when it is empty (a temporary names the file it stands for).
    FileWriter(const std::string& path, OpenMode mode, const std::string& subject = {});
    // The file at `place` (util/file_place.h); path() is its subject.
    FileWriter(const FilePlace& place, OpenMode mode, const std::string& subject = {});
    FileWriter(FileWriter&& o) noexcept = default;
    FileWriter& operator=(FileWriter&&) = delete;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void write(std::string_view bytes) { file_.write(bytes); }
    // SystemFile::seek, for a new file.
    void seek(uint64_t offset) { file_.seek(offset); }
    // Checks that the file holds every byte written (SystemFile::finish: its size at least what
    // it held before the first write and what was written since) and closes it. Once, and no
    // write after it; a failure closes the file as well.
    void finish();

    const std::string& path() const { return path_; }
    uint64_t written() const { return file_.written(); }

private:
    std::string path_;
    SystemFile file_;
};

}  // namespace kestrelink
