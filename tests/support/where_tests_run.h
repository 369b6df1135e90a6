#pragma once
// Where a test runs, said by the test itself. Every test file builds for both systems; a case
// that cannot run on Windows yet skips there with its reason, so the run lists it:
//
//   TEST(RawServer, ...) {
//       KL_SKIP_ON_WINDOWS("the test sets POSIX socket options on its client");
//       ...
//   }
//
// A file that cannot even compile for Windows keeps its body under #ifndef _WIN32 and gives the
// Windows build one skipping case in the #else branch: KL_LINUX_ONLY_FILE(Suite, "reason").
#include <gtest/gtest.h>

namespace kestrelink::test {

#ifdef _WIN32
inline constexpr bool ON_WINDOWS = true;
#else
inline constexpr bool ON_WINDOWS = false;
#endif

}  // namespace kestrelink::test

#define KL_SKIP_ON_WINDOWS(reason)                                                 \
    do {                                                                           \
        if (::kestrelink::test::ON_WINDOWS) GTEST_SKIP() << "Windows: " << reason; \
    } while (false)

// The Windows build counts a program whose one case skips with this text as skipped.
#define KL_LINUX_ONLY_FILE(suite, reason)                  \
    TEST(suite, RunsOnLinuxOnly) {                         \
        GTEST_SKIP() << "runs on Linux alone: " << reason; \
    }
