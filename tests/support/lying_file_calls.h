#pragma once
// The system's file calls answering what a test machine cannot make the system answer
// (util/system_file.h's seam), installed for the whole process while the object lives:
//
//   test::LyingFileCalls calls;
//   calls.lose_writes = true;              // every write says it took every byte, none go in
//   write_file_atomic(path, "new");        // OsError ENOSPC naming path: the temporary is short
//   calls.refuse_reads = EIO;              // Windows: ERROR_LOCK_VIOLATION, a range locked
//   read_file(path);                       // OsError in the system's words naming path
//
// What a full disk does under a lower layer that answers success and loses the bytes later, and
// what another program's lock does to a read (Wine lets such a read through). Every other call is
// the system's own; setup done with the program's own writes must come before lose_writes is set.
#include <atomic>

#include "util/system_file.h"

namespace kestrelink::test {

class LyingFileCalls : public FileCalls {
public:
    LyingFileCalls();
    ~LyingFileCalls() override;
    LyingFileCalls(const LyingFileCalls&) = delete;
    LyingFileCalls& operator=(const LyingFileCalls&) = delete;

    std::atomic<bool> lose_writes{false};
    std::atomic<SystemError> refuse_reads{0};  // 0: reads are the system's

    SystemError write(SystemHandle h, const char* data, size_t size, size_t& done) noexcept override;
    SystemError read(SystemHandle h, char* into, size_t size, size_t& got) noexcept override;
};

}  // namespace kestrelink::test
