#include "print/job_buffer.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "util/errors.h"
#include "util/random.h"
#include "util/text.h"

namespace kestrelink {

namespace fs = std::filesystem;

namespace {

constexpr size_t RESERVE_AFTER = size_t{1} << 20;

}  // namespace

JobBuffer::JobBuffer(std::string dir, size_t memory_limit) : dir_(std::move(dir)), limit_(memory_limit) {}

JobBuffer::~JobBuffer() {
    discard();
}

void JobBuffer::append(const char* data, size_t n) {
    if (n == 0) return;
    if (!file_ && mem_.size() + n > limit_) spill();
    if (!file_) {
        // Growing by doubling would copy a big job over and over and, at the copy, hold the old
        // and the new block at once (up to half as much again as the limit). Once a job is more
        // than small, the whole limit is reserved in one go: pages count only once written.
        if (mem_.size() + n > mem_.capacity() && mem_.size() + n > RESERVE_AFTER) mem_.reserve(limit_);
        mem_.append(data, n);
        size_ += n;
        return;
    }
    errno = 0;
    if (std::fwrite(data, 1, n, file_) != n) {
        const int code = errno ? errno : EIO;
        // The file is unbuffered, so whatever part of this call reached it is cut off again and
        // the file holds exactly the bytes counted so far.
        std::error_code ec;
        fs::resize_file(path_, size_, ec);
        std::fseek(file_, 0, SEEK_END);
        throw os_error(code, path_);
    }
    size_ += n;
}

void JobBuffer::spill() {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    std::string path = (fs::path(dir_) / ("job-" + hex_encode(random_bytes(8)) + ".part")).string();
    errno = 0;
    // "x": never write into a file that is already there.
    std::FILE* f = std::fopen(path.c_str(), "wbx");
    if (!f) throw os_error(errno ? errno : EIO, path);
    // The receives are large already; without a stream buffer a failed write leaves the file at
    // a known length.
    std::setvbuf(f, nullptr, _IONBF, 0);
    errno = 0;
    if (!mem_.empty() && std::fwrite(mem_.data(), 1, mem_.size(), f) != mem_.size()) {
        const int code = errno ? errno : EIO;
        std::fclose(f);
        fs::remove(path, ec);
        throw os_error(code, path);
    }
    file_ = f;
    path_ = std::move(path);
    // Give the memory back: the point of the file is that the job no longer needs it.
    std::string().swap(mem_);
}

void JobBuffer::hand_over(const std::function<void(const JobData&)>& sink) {
    struct Empty {
        JobBuffer* b;
        ~Empty() { b->discard(); }
    } empty{this};
    if (!file_) {
        const JobData job(std::move(mem_));
        sink(job);
        return;
    }
    const JobData job = JobData::from_file(path_);
    sink(job);
}

void JobBuffer::discard() noexcept {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
        std::error_code ec;
        fs::remove(path_, ec);
        path_.clear();
    }
    std::string().swap(mem_);
    size_ = 0;
}

}  // namespace kestrelink
