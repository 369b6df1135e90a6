#pragma once
// The bytes of one print job as the spooler is fed from them: blocks of memory, a file when the
// job was too big for memory, or nothing at all for a job that could not be kept whole (it only
// says why). Pieces are views of the job's own blocks; a file is read a block at a time, and the
// job's own temporary file gives back what the spooler has taken as reading goes on (see
// platform/read_back_file.h).
//
// Use (move-only; one reader at a time, since a piece lives in the job's read buffer):
//     JobData job = JobData::from_blocks(std::move(blocks), size);
//     for (uint64_t at = 0; at < job.size();) {
//         std::string_view piece = job.piece(at, 65536);  // valid until the next call
//         at += piece.size();
//     }
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "print/job_pool.h"
#include "util/file_place.h"

namespace kestrelink {

class JobData {
public:
    // The job's bytes, moved in.
    explicit JobData(std::string bytes = {});
    // The bytes held in `blocks`: `size` in all, every block full but the last.
    static JobData from_blocks(std::vector<JobBlock> blocks, uint64_t size);
    // The bytes of a file, read back through `window` (none: a block of its own). Opened at once
    // (throws OsError), so the file may be removed before the job is read.
    static JobData from_file(const std::string& path, JobBlock window = {});
    // The same for a file that is the job's alone and goes with it (a JobBuffer's): a piece asked
    // for means that every byte before it was taken, and those bytes are given back to the file
    // system. Pieces are then asked for in order; one that starts before the last piece read
    // throws RuntimeError.
    static JobData from_job_file(const FilePlace& place, JobBlock window);
    // A job of which `size` bytes arrived but that could not be kept whole; `reason` says why.
    static JobData lost(uint64_t size, std::string reason);

    JobData(JobData&&) noexcept;
    JobData& operator=(JobData&&) noexcept;
    ~JobData();

    uint64_t size() const;
    // Why the job could not be kept whole; none for a whole job.
    const std::optional<std::string>& lost_reason() const;

    // The bytes from `offset` on, `n` of them unless the job ends first (and at most as many as
    // one read buffer of a file job holds). A view of the job's memory, or of its read buffer,
    // valid until the next call. Throws OsError when the file cannot be read, RuntimeError (the
    // reason) for a lost job.
    std::string_view piece(uint64_t offset, size_t n) const;

private:
    static JobData opened(const FilePlace& place, JobBlock window, bool gives_back);

    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace kestrelink
