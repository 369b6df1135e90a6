#pragma once
// The process's umask set to `mask` while the object lives (Linux): what the program makes, and
// what the processes started meanwhile inherit, is made under it.
#ifndef _WIN32
#include <sys/stat.h>

namespace kestrelink::test {

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

}  // namespace kestrelink::test
#endif
