#pragma once
// The bytes of one print job while they arrive from the network. A job is handed to the spooler
// only when it is complete, yet a job of several gigabytes must not need that much memory: the
// first JOB_MEMORY_LIMIT bytes stay in memory, and a job that grows beyond them moves to a
// temporary file in the data folder and goes on there.
//
// Use (one connection's thread only; not thread-safe):
//     JobBuffer buf(DATA_DIR());
//     buf.append(data, n);                 // as the bytes arrive; throws OsError when the
//                                          // temporary file cannot be written
//     if (!buf.empty())
//         buf.hand_over([&](const JobData& job) { submit(printer, job, ...); });
// hand_over gives the whole job so far to the callable and then empties the buffer, so the same
// buffer collects the next job. The temporary file is removed when hand_over returns, also when
// the callable throws, and when the buffer is destroyed with bytes still in it.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "print/job_data.h"

namespace kestrelink {

// 64 MiB: what one job may hold in memory before it moves to a file.
inline constexpr size_t JOB_MEMORY_LIMIT = size_t{64} << 20;

class JobBuffer {
public:
    // `dir`: the folder for the temporary file (the data folder); created when the file is
    // needed. `memory_limit`: tests make it small.
    explicit JobBuffer(std::string dir, size_t memory_limit = JOB_MEMORY_LIMIT);
    ~JobBuffer();
    JobBuffer(const JobBuffer&) = delete;
    JobBuffer& operator=(const JobBuffer&) = delete;

    // Adds bytes to the job. On OsError the bytes of this call are not counted; the bytes
    // before it stay in the job.
    void append(const char* data, size_t n);

    uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool spilled() const { return file_ != nullptr; }
    // The temporary file's path while the job is in a file, else "".
    const std::string& file_path() const { return path_; }

    // Calls `sink` with the whole job, then empties the buffer (whatever `sink` does). The
    // JobData is valid only during the call. Throws OsError when the file cannot be read back.
    void hand_over(const std::function<void(const JobData&)>& sink);

private:
    void spill();
    void discard() noexcept;

    std::string dir_;
    size_t limit_;
    std::string mem_;
    std::FILE* file_ = nullptr;
    std::string path_;
    uint64_t size_ = 0;
};

}  // namespace kestrelink
