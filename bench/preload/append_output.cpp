// Loaded into p910nd by bench_raw_throughput (LD_PRELOAD). p910nd opens its output anew for every
// connection with O_WRONLY alone, so each job overwrites the one before it in the same cache
// pages and a run leaves only its last job in the file. The spool folder keeps every document,
// as LPRng keeps every job (it appends). Opened with O_APPEND, the one file named by
// KL_BENCH_APPEND keeps every job too: each server then writes every byte into new pages of its
// output, and the output's size shows that all the bytes arrived. p910nd's own reads and writes
// stay exactly as they are.
#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

extern "C" int open(const char* path, int flags, ...) {
    using Open = int (*)(const char*, int, ...);
    static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    const char* output = std::getenv("KL_BENCH_APPEND");
    if (output && std::strcmp(path, output) == 0) flags |= O_APPEND;
    return next(path, flags, mode);
}
