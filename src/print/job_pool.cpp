/*
 * Lends out memory blocks of one size up to a fixed count and takes them back for reuse. A block
 * from take remembers its pool, so dropping it or assigning over it sends the memory through
 * give_back to the free list. One mutex guards that list and the count of blocks out.
 */
#include "print/job_pool.h"

#include <algorithm>
#include <utility>

#include "util/lasting.h"

namespace kestrelink {

JobBlock::~JobBlock() {
    release();
}

JobBlock::JobBlock(JobBlock&& o) noexcept
    : pool_(std::exchange(o.pool_, nullptr)),
      data_(std::exchange(o.data_, nullptr)),
      size_(std::exchange(o.size_, 0)) {}

JobBlock& JobBlock::operator=(JobBlock&& o) noexcept {
    if (this != &o) {
        // The block held so far goes back first; overwriting its pointer would keep it counted as
        // out for good.
        release();
        pool_ = std::exchange(o.pool_, nullptr);
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
    }
    return *this;
}

JobBlock JobBlock::own(size_t n) {
    JobBlock b;
    // Not value-initialised: the bytes are always written before they are read.
    b.data_ = new char[n];
    b.size_ = n;
    return b;
}

void JobBlock::release() noexcept {
    if (!data_) return;
    if (pool_)
        pool_->give_back(data_);
    else
        delete[] data_;
    pool_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

// 64 MiB in blocks of 1 MiB makes 64; a budget below one block still makes one. `block_size` must
// not be zero.
JobPool::JobPool(size_t budget, size_t block_size)
    : block_size_(block_size), blocks_(std::max<size_t>(1, budget / block_size)) {}

JobPool::~JobPool() = default;

JobBlock JobPool::take() {
    JobBlock b;
    std::lock_guard hold(mu_);
    if (out_ == blocks_) return b;
    if (free_.empty()) {
        // Room for every block to come back, so that giving one back never allocates.
        free_.reserve(made_.size() + 1);
        made_.emplace_back(new char[block_size_]);
        b.data_ = made_.back().get();
    } else {
        b.data_ = free_.back();
        free_.pop_back();
    }
    b.pool_ = this;
    b.size_ = block_size_;
    // Counted last, so an allocation that throws above leaves the count as it was.
    ++out_;
    return b;
}

void JobPool::give_back(char* data) noexcept {
    std::lock_guard hold(mu_);
    free_.push_back(data);  // within the room reserved when the block was made
    --out_;
}

size_t JobPool::in_use() const {
    std::lock_guard hold(mu_);
    return out_ * block_size_;
}

JobPool& job_pool() {
    static Lasting<JobPool> pool(JOB_MEMORY_BUDGET, JOB_BLOCK);
    return pool.get();
}

}  // namespace kestrelink
