/*
 * Installs itself as the process's file calls while it lives, passing reads and writes on to
 * FileCalls until a test sets their switch.
 */
#include "support/lying_file_calls.h"

namespace kestrelink::test {

LyingFileCalls::LyingFileCalls() {
    set_file_calls(this);
}

LyingFileCalls::~LyingFileCalls() {
    set_file_calls(nullptr);
}

SystemError LyingFileCalls::write(SystemHandle h, const char* data, size_t size, size_t& done) noexcept {
    if (!lose_writes) return FileCalls::write(h, data, size, done);
    done = size;
    return 0;
}

SystemError LyingFileCalls::read(SystemHandle h, char* into, size_t size, size_t& got) noexcept {
    // One load serves both the test and the answer, so a switch cleared meanwhile cannot make this
    // return 0 with nothing read.
    if (const SystemError error = refuse_reads) return error;
    return FileCalls::read(h, into, size, got);
}

}  // namespace kestrelink::test
