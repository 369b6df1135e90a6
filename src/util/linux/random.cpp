// The random bytes of OpenSSL.
#include <openssl/rand.h>

#include <algorithm>

#include "util/errors.h"
#include "util/random.h"

namespace kestrelink {

std::string random_bytes(size_t n) {
    std::string out(n, '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    for (size_t done = 0; done < n;) {
        // RAND_bytes takes its length as an int, so big requests go in pieces of at most 1 MiB:
        // 2,500,000 bytes take calls of 1048576, 1048576 and 402848.
        int chunk = static_cast<int>(std::min<size_t>(n - done, 1 << 20));
        if (RAND_bytes(p + done, chunk) != 1) throw RuntimeError("нет источника случайных чисел");
        done += static_cast<size_t>(chunk);
    }
    return out;
}

}  // namespace kestrelink
