#include "util/file_writer.h"

#include <utility>

namespace kestrelink {

FileWriter::FileWriter(const std::string& path, OpenMode mode, const std::string& subject)
    : path_(path), subject_(subject.empty() ? path : subject), file_(open_system_file(path, mode, subject_)) {
    if (mode != OpenMode::append) return;
    try {
        before_ = system_file_size(file_, subject_);
    } catch (...) {
        close_system_file_quietly(file_);
        throw;
    }
}

FileWriter::~FileWriter() {
    if (open_) close_system_file_quietly(file_);
}

FileWriter::FileWriter(FileWriter&& o) noexcept
    : path_(std::move(o.path_)),
      subject_(std::move(o.subject_)),
      file_(o.file_),
      open_(std::exchange(o.open_, false)),
      before_(o.before_),
      written_(o.written_) {}

void FileWriter::write(std::string_view bytes) {
    write_every_byte(file_, bytes, subject_);
    written_ += bytes.size();
}

void FileWriter::finish() {
    open_ = false;
    uint64_t size = 0;
    try {
        size = system_file_size(file_, subject_);
    } catch (...) {
        close_system_file_quietly(file_);
        throw;
    }
    if (size < before_ + written_) {
        close_system_file_quietly(file_);
        throw short_file_error(subject_);
    }
    close_system_file(file_, subject_);
}

}  // namespace kestrelink
