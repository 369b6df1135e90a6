#pragma once
// A folder that even root cannot rename: a mount point. Linux only.
//
//   const std::optional<int> r = test::with_mount_point(tmp / "x", [&] { return try_move() ? 1 : 0; });
//   if (!r) GTEST_SKIP() << test::NO_MOUNTS;
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace kestrelink::test {

// Runs `body` in a child process with a mount namespace of its own, in which the existing folder
// `at` is the mount point of an empty tmpfs of mode 0777 (the machine's mounts stay as they
// were), of `size` bytes when given (else tmpfs's default). Answers the body's result (0 to 99;
// an exception counts as 99), or none when this process may not have a mount namespace (no
// root, no unshare).
std::optional<int> with_mount_point(const std::filesystem::path& at, const std::function<int()>& body,
                                    std::optional<uint64_t> size = std::nullopt);

inline constexpr const char* NO_MOUNTS = "a mount namespace needs root";

}  // namespace kestrelink::test
