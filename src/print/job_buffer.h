#pragma once
// The bytes of one print job while they arrive from the network. A job is handed to the spooler
// only when it is complete, yet neither one job of several gigabytes nor many jobs at once may
// need that much memory: a job receives straight into blocks of the service's job pool (see
// job_pool.h), and when the pool has no block left for it the job moves to a temporary file in
// the data folder and goes on there, written a block at a time.
//
// Use (one connection's thread only; not thread-safe):
//     JobBuffer buf(data_folder);
//     std::span<char> room = buf.space();  // throws OsError when the job cannot be kept whole
//     buf.commit(sock.recv(room.data(), room.size()));
//     buf.append(data, n);                 // the same for bytes that are somewhere already
//     if (!buf.empty())
//         buf.hand_over([&](const JobData& job) { submit(printer, job, ...); });
// hand_over gives the whole job so far to the callable and then empties the buffer, so the same
// buffer collects the next job. The temporary file is removed when hand_over returns, also when
// the callable throws, and when the buffer is destroyed with bytes still in it.
//
// A job whose file cannot be written (a full disk) is lost: its blocks and its file go at once,
// space() and append() throw the reason (OsError), and hand_over gives a lost JobData that says
// why and has no bytes, so no part of it can be printed as if it were the whole job.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "print/job_data.h"
#include "print/job_pool.h"
#include "util/errors.h"
#include "util/file_writer.h"
#include "util/own_folder.h"

namespace kestrelink {

// The buffer of a job in its file that found no block in the pool: small, since every
// connection may need one.
inline constexpr size_t JOB_FILE_BUFFER = size_t{64} << 10;

class JobBuffer {
public:
    // `dir`: the folder object for the temporary file (the data folder the role holds), which
    // outlives the buffer. `pool`: where the memory comes from (tests make small ones).
    explicit JobBuffer(const OwnFolder& dir, JobPool& pool = job_pool());
    // The folder at the path text `dir`, created when the file is needed (tests).
    explicit JobBuffer(std::string dir, JobPool& pool = job_pool());
    ~JobBuffer();
    JobBuffer(const JobBuffer&) = delete;
    JobBuffer& operator=(const JobBuffer&) = delete;

    // Where the next bytes of the job go; never empty. Throws OsError when the job had to move
    // to its file and that failed: the job is lost (see above).
    std::span<char> space();
    // `n` bytes (at most the size of the last space()) were put at its start.
    void commit(size_t n);
    // Copies `n` bytes in. Throws as space() does.
    void append(const char* data, size_t n);
    // No more bytes will come for a while (the job waits for others): a job in its file writes
    // what it holds and gives its buffer back. Throws as space() does.
    void finish();

    uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool spilled() const { return place_.has_value(); }
    bool lost() const { return lost_.has_value(); }
    // The temporary file's path while the job is in a file, else "".
    std::string file_path() const { return place_ ? place_->subject() : std::string(); }

    // Calls `sink` with the whole job, then empties the buffer (whatever `sink` does). The
    // JobData is valid only during the call. A job lost before, or whose file cannot be opened
    // again now, is handed over lost.
    void hand_over(const std::function<void(const JobData&)>& sink);

private:
    void spill();
    void flush();
    // Writes to the job's file; a failure loses the job.
    void put(std::string_view bytes);
    // The job becomes lost for `cause` (its number and text kept, Windows' own included);
    // lose() throws the reason.
    [[noreturn]] void lose(const OsError& cause);
    void mark_lost(const OsError& cause);
    void discard() noexcept;

    const OwnFolder* folder_ = nullptr;
    std::string dir_;  // without a folder object
    JobPool& pool_;
    // In memory: the job's blocks, all full but the last, which holds `tail_` bytes.
    std::vector<JobBlock> blocks_;
    size_t tail_ = 0;
    // In a file: bytes gather in `staging_` (`staged_` of them) and go to the file block-wise,
    // each write checked (util/file_writer.h).
    std::optional<FileWriter> file_;
    std::optional<FilePlace> place_;
    JobBlock staging_;
    size_t staged_ = 0;
    uint64_t size_ = 0;
    std::optional<OsError> lost_;
};

}  // namespace kestrelink
