#include "print/job_data.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/read_back_file.h"
#include "util/errors.h"

namespace kestrelink {

struct JobData::State {
    uint64_t size = 0;
    std::optional<std::string> lost;
    // In memory: one string, or blocks all of one size.
    std::string bytes;
    std::vector<JobBlock> blocks;
    // In a file: read a window at a time.
    std::string path;
    std::optional<platform::ReadBackFile> file;
    bool gives_back = false;
    JobBlock window;
    uint64_t window_start = 0;
    size_t window_length = 0;
    // A piece that crosses from one block into the next is put together here.
    std::string joined;

    std::string_view from_blocks(uint64_t offset, size_t n);
    std::string_view from_file(uint64_t offset, size_t n);
};

std::string_view JobData::State::from_blocks(uint64_t offset, size_t n) {
    const size_t block = blocks.front().size();
    size_t index = static_cast<size_t>(offset / block);
    size_t at = static_cast<size_t>(offset % block);
    if (at + n <= block) return {blocks[index].data() + at, n};
    // Only after the spooler took part of a piece: the next one starts inside a block.
    joined.resize(n);
    for (size_t done = 0; done < n; ++index, at = 0) {
        const size_t take = std::min(n - done, block - at);
        std::memcpy(joined.data() + done, blocks[index].data() + at, take);
        done += take;
    }
    return joined;
}

std::string_view JobData::State::from_file(uint64_t offset, size_t n) {
    if (offset < window_start || offset + n > window_start + window_length) {
        // Bytes given back read as zeros: a job must never send those as if they were its own.
        if (gives_back && offset < window_start)
            throw RuntimeError("задание читается не по порядку: байты до " + std::to_string(window_start) +
                               " уже отданы");
        const size_t length = static_cast<size_t>(std::min<uint64_t>(window.size(), size - offset));
        // A file that shrank under the job would send a cut job as if it were whole.
        if (file->read_at(offset, window.data(), length) != length) throw os_error(EIO, path);
        window_start = offset;
        window_length = length;
        // The spooler has every byte before the piece it asks for now.
        if (gives_back) file->give_back(offset);
    }
    n = std::min<uint64_t>(n, window_start + window_length - offset);
    return {window.data() + (offset - window_start), n};
}

JobData::JobData(std::string bytes) : s_(std::make_unique<State>()) {
    s_->size = bytes.size();
    s_->bytes = std::move(bytes);
}

JobData JobData::from_blocks(std::vector<JobBlock> blocks, uint64_t size) {
    JobData d;
    d.s_->blocks = std::move(blocks);
    d.s_->size = d.s_->blocks.empty() ? 0 : size;
    return d;
}

JobData JobData::opened(const FilePlace& place, JobBlock window, bool gives_back) {
    using platform::ReadBackFile;
    JobData d;
    State& s = *d.s_;
    s.path = place.subject();
    s.file = ReadBackFile::open(place, gives_back ? ReadBackFile::Use::give_back : ReadBackFile::Use::read);
    s.gives_back = gives_back;
    s.size = s.file->size();
    s.window = window ? std::move(window) : JobBlock::own(JOB_BLOCK);
    return d;
}

JobData JobData::from_file(const std::string& path, JobBlock window) {
    return opened(FilePlace::of_path(path), std::move(window), false);
}

JobData JobData::from_job_file(const FilePlace& place, JobBlock window) {
    return opened(place, std::move(window), true);
}

JobData JobData::lost(uint64_t size, std::string reason) {
    JobData d;
    d.s_->size = size;
    d.s_->lost = std::move(reason);
    return d;
}

JobData::JobData(JobData&&) noexcept = default;
JobData& JobData::operator=(JobData&&) noexcept = default;
JobData::~JobData() = default;

uint64_t JobData::size() const {
    return s_->size;
}

const std::optional<std::string>& JobData::lost_reason() const {
    return s_->lost;
}

std::string_view JobData::piece(uint64_t offset, size_t n) const {
    State& s = *s_;
    if (s.lost) throw RuntimeError(*s.lost);
    if (offset >= s.size) return {};
    n = static_cast<size_t>(std::min<uint64_t>(n, s.size - offset));
    if (s.window) return s.from_file(offset, n);
    if (!s.blocks.empty()) return s.from_blocks(offset, n);
    return std::string_view(s.bytes).substr(static_cast<size_t>(offset), n);
}

}  // namespace kestrelink
