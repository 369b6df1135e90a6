#include "print/job_buffer.h"

#include <algorithm>
#include <cstring>

#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/file_writer.h"
#include "util/random.h"
#include "util/text.h"

namespace kestrelink {

JobBuffer::JobBuffer(const OwnFolder& dir, JobPool& pool) : folder_(&dir), pool_(pool) {}

JobBuffer::JobBuffer(std::string dir, JobPool& pool) : dir_(std::move(dir)), pool_(pool) {}

JobBuffer::~JobBuffer() {
    discard();
}

std::span<char> JobBuffer::space() {
    if (lost_) throw *lost_;
    if (spilled()) {
        if (!file_) {
            // The job had finished for a while and goes on.
            try {
                file_.emplace(*place_, OpenMode::append);
            } catch (const OsError& e) {
                lose(e);
            }
        }
        if (!staging_) {
            staging_ = pool_.take();
            if (!staging_) staging_ = JobBlock::own(std::min(JOB_FILE_BUFFER, pool_.block_size()));
        }
        if (staged_ == staging_.size()) flush();
        return {staging_.data() + staged_, staging_.size() - staged_};
    }
    if (blocks_.empty() || tail_ == blocks_.back().size()) {
        JobBlock b = pool_.take();
        if (!b) {
            spill();
            return space();
        }
        blocks_.push_back(std::move(b));
        tail_ = 0;
    }
    return {blocks_.back().data() + tail_, blocks_.back().size() - tail_};
}

void JobBuffer::commit(size_t n) {
    if (spilled())
        staged_ += n;
    else
        tail_ += n;
    size_ += n;
}

void JobBuffer::append(const char* data, size_t n) {
    while (n > 0) {
        const std::span<char> room = space();
        const size_t take = std::min(n, room.size());
        std::memcpy(room.data(), data, take);
        commit(take);
        data += take;
        n -= take;
    }
}

void JobBuffer::finish() {
    if (lost_) throw *lost_;
    if (!spilled()) return;
    flush();
    // Waiting jobs of a connection hold neither memory nor a descriptor, however many there are.
    staging_ = JobBlock();
    if (!file_) return;
    try {
        file_->finish();
    } catch (const OsError& e) {
        lose(e);
    }
    file_.reset();
}

void JobBuffer::spill() {
    const std::string name = "job-" + hex_encode(random_bytes(8)) + ".part";
    std::optional<FilePlace> place;
    try {
        if (folder_) {
            place = folder_->place(name);
        } else {
            make_folders(dir_);
            place = FilePlace::of_path(utf8_of(path_from_utf8(dir_) / name));
        }
        // Created exclusively: never write into a file that is already there.
        file_.emplace(*place, OpenMode::create_new);
    } catch (const OsError& e) {
        lose(e);
    }
    place_ = std::move(place);
    // Every write is a whole block already, written straight through: no byte is copied once
    // more on its way.
    for (size_t i = 0; i < blocks_.size(); ++i)
        put({blocks_[i].data(), i + 1 == blocks_.size() ? tail_ : blocks_[i].size()});
    // One block stays for the bytes to come; the others go back to jobs that fit in memory.
    if (!blocks_.empty()) staging_ = std::move(blocks_.front());
    blocks_.clear();
    tail_ = 0;
    staged_ = 0;
}

void JobBuffer::flush() {
    if (staged_ == 0) return;
    put({staging_.data(), staged_});
    staged_ = 0;
}

void JobBuffer::put(std::string_view bytes) {
    try {
        file_->write(bytes);
    } catch (const OsError& e) {
        lose(e);
    }
}

void JobBuffer::lose(const OsError& cause) {
    mark_lost(cause);
    throw *lost_;
}

void JobBuffer::mark_lost(const OsError& cause) {
    const uint64_t size = size_;
    // The disk is full or failing: what this job holds helps nobody any more.
    discard();
    size_ = size;
    lost_ = OsError(cause.code, cause.windows_code,
                    "задание не напечатано: не удалось сохранить его целиком — " + std::string(cause.what()));
}

void JobBuffer::hand_over(const std::function<void(const JobData&)>& sink) {
    struct Empty {
        JobBuffer* b;
        ~Empty() { b->discard(); }
    } empty{this};
    if (!spilled() && !lost_) {
        sink(JobData::from_blocks(std::move(blocks_), size_));
        return;
    }
    std::optional<JobData> job;
    if (!lost_) {
        try {
            finish();
            JobBlock window = pool_.take();
            if (!window) window = JobBlock::own(std::min(JOB_FILE_BUFFER, pool_.block_size()));
            job = JobData::from_job_file(*place_, std::move(window));
        } catch (const OsError& e) {
            if (!lost_) mark_lost(e);
        }
    }
    if (lost_) {
        sink(JobData::lost(size_, lost_->what()));
        return;
    }
    sink(*job);
}

void JobBuffer::discard() noexcept {
    file_.reset();
    if (place_) {
        remove_file_quietly(*place_);
        place_.reset();
    }
    blocks_.clear();
    staging_ = JobBlock();
    tail_ = 0;
    staged_ = 0;
    size_ = 0;
    lost_.reset();
}

}  // namespace kestrelink
