#include "util/file_writer.h"

namespace kestrelink {

FileWriter::FileWriter(const std::string& path, OpenMode mode, const std::string& subject)
    : FileWriter(FilePlace::of_path(path), mode, subject) {}

FileWriter::FileWriter(const FilePlace& place, OpenMode mode, const std::string& subject)
    : path_(place.subject()), file_(SystemFile::open(place, mode, subject)) {}

void FileWriter::finish() {
    try {
        file_.finish();
    } catch (...) {
        file_ = SystemFile();
        throw;
    }
}

}  // namespace kestrelink
