#pragma once
// The memory that received print jobs may hold, all together: one budget for every RAW and LPD
// job of the service, handed out in blocks of one size and taken back for the next job. A job
// that asks for a block when the budget is used up gets none and goes on in its file (see
// job_buffer.h); so many big jobs at once cost disk, never more memory than the budget.
//
// Blocks are kept for reuse once made, never given back to the system: a new job writes into
// pages that are already there instead of faulting in fresh ones, and the process holds at most
// the budget for them.
//
// Use (thread-safe; the pool must outlive its blocks):
//     JobBlock b = job_pool().take();      // empty when the budget is used up
//     if (b) recv(b.data(), b.size());
//     // the block goes back to the pool when `b` goes
//     JobBlock own = JobBlock::own(4096);  // a buffer outside every pool, freed with it
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrelink {

// 1 MiB: what a job receives into, writes to its file and reads back at a time.
inline constexpr size_t JOB_BLOCK = size_t{1} << 20;
// 64 MiB: the memory of all jobs together; beyond it jobs go on in files of the data folder.
inline constexpr size_t JOB_MEMORY_BUDGET = size_t{64} << 20;

class JobPool;

// One buffer: a block of a pool, which goes back to the pool when dropped, or one of its own.
// Move-only; empty when default-made or moved from.
class JobBlock {
public:
    JobBlock() = default;
    ~JobBlock();
    JobBlock(JobBlock&& o) noexcept;
    JobBlock& operator=(JobBlock&& o) noexcept;
    JobBlock(const JobBlock&) = delete;
    JobBlock& operator=(const JobBlock&) = delete;

    // A buffer of `n` bytes that belongs to no pool.
    static JobBlock own(size_t n);

    char* data() const { return data_; }
    size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    friend class JobPool;
    void release() noexcept;

    JobPool* pool_ = nullptr;  // none: `data_` is its own and freed here
    char* data_ = nullptr;
    size_t size_ = 0;
};

class JobPool {
public:
    // At most `budget` bytes in blocks of `block_size` (at least one block).
    JobPool(size_t budget, size_t block_size);
    ~JobPool();
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    // A block, or an empty one when all the budget is out in blocks. Never throws for the
    // budget; std::bad_alloc only when the system has no memory for a block made anew.
    JobBlock take();

    size_t block_size() const { return block_size_; }
    size_t budget() const { return blocks_ * block_size_; }
    // Bytes out in blocks now.
    size_t in_use() const;

private:
    friend class JobBlock;
    void give_back(char* data) noexcept;

    const size_t block_size_;
    const size_t blocks_;  // how many blocks the budget holds
    mutable std::mutex mu_;
    size_t out_ = 0;                             // blocks handed out
    std::vector<std::unique_ptr<char[]>> made_;  // every block made, to free them with the pool
    std::vector<char*> free_;                    // made and not out
};

// The service's one pool: JOB_MEMORY_BUDGET in blocks of JOB_BLOCK. Lives until the process ends.
JobPool& job_pool();

}  // namespace kestrelink
