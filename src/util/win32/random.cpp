// The random bytes of the system's preferred generator (BCrypt).
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>

#include "util/errors.h"
#include "util/random.h"

namespace kestrelink {

std::string random_bytes(size_t n) {
    std::string out(n, '\0');
    auto* p = reinterpret_cast<PUCHAR>(out.data());
    for (size_t done = 0; done < n;) {
        const ULONG chunk = static_cast<ULONG>(std::min<size_t>(n - done, 1 << 20));
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            throw RuntimeError("нет источника случайных чисел");
        done += chunk;
    }
    return out;
}

}  // namespace kestrelink
