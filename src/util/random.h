#pragma once
// Random values from the system's cryptographically secure source (OpenSSL on Linux, BCrypt on
// Windows). Every function throws RuntimeError when the source fails.
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrelink {

std::string random_bytes(size_t n);
// n characters drawn uniformly from `alphabet`.
std::string random_choice(std::string_view alphabet, size_t n);
// Lower-case letters and digits: random file names that every file system keeps apart.
inline constexpr std::string_view NAME_CHARS = "abcdefghijklmnopqrstuvwxyz0123456789";
// A whole number drawn uniformly from 0 to n - 1 (n from 1 to 2^32), for shuffles.
size_t random_below(size_t n);

}  // namespace kestrelink
