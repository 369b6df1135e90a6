#include "print/job_data.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>

#include "util/errors.h"

namespace kestrelink {

struct JobData::File {
    std::string path;
    mutable std::mutex mu;
    mutable std::ifstream in;
};

JobData::JobData(std::string bytes)
    : bytes_(std::make_shared<const std::string>(std::move(bytes))), size_(bytes_->size()) {}

JobData JobData::from_file(const std::string& path) {
    auto file = std::make_shared<File>();
    file->path = path;
    errno = 0;
    file->in.open(path, std::ios::binary);
    if (!file->in) throw os_error(errno ? errno : ENOENT, path);
    file->in.seekg(0, std::ios::end);
    auto end = file->in.tellg();
    if (end < 0) throw os_error(EIO, path);
    JobData d;
    d.bytes_.reset();
    d.file_ = std::move(file);
    d.size_ = static_cast<uint64_t>(end);
    return d;
}

std::string_view JobData::piece(uint64_t offset, size_t n, std::string& scratch) const {
    if (offset >= size_) return {};
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    if (bytes_) return std::string_view(*bytes_).substr(static_cast<size_t>(offset), n);
    scratch.resize(n);
    std::lock_guard lock(file_->mu);
    file_->in.clear();
    file_->in.seekg(static_cast<std::streamoff>(offset));
    file_->in.read(scratch.data(), static_cast<std::streamsize>(n));
    // A file that shrank under the job would send a cut job as if it were whole.
    if (static_cast<size_t>(file_->in.gcount()) != n) throw os_error(EIO, file_->path);
    return scratch;
}

}  // namespace kestrelink
