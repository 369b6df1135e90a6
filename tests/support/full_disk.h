#pragma once
// A small file system of a test's own, to be filled up, for tests of what the program's writes do
// on a full disk: on Linux a tmpfs in a mount namespace of a child process (support/mount_point.h;
// root only); for the Windows build under Wine the small drive that scripts/test-windows mounts
// for its run and names in KL_SMALL_DRIVE (a Linux path; drive Z: for the Windows programs).
//
//   const std::optional<int> r = test::on_small_disk([&](const fs::path& disk) {
//       test::write_file(disk / "config.json", old);
//       test::fill_up(disk);
//       ... the write that must fail ...
//       return ::testing::Test::HasFailure() ? 1 : 0;  // a child's failures are printed by it
//   });
//   if (!r) GTEST_SKIP() << test::NO_SMALL_DISK;
//   EXPECT_EQ(r, 0);
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace kestrelink::test {

// What on_small_disk gives: room enough for a few files and their fillers.
inline constexpr uint64_t SMALL_DISK = uint64_t{4} << 20;

// Runs `body` with an empty folder on a small file system (SMALL_DISK bytes on Linux) that
// nothing else writes to meanwhile, and answers its result (0 to 99; an exception counts as 99):
// on Linux in a child process; under Wine in this one, the folder removed afterwards. None
// where there is no such file system (no root on Linux; not the Windows stage under Wine).
std::optional<int> on_small_disk(const std::function<int(const std::filesystem::path&)>& body);

inline constexpr const char* NO_SMALL_DISK =
    "a small file system of its own needs root on Linux (a mount namespace), and the drive KL_SMALL_DRIVE of "
    "scripts/test-windows under Wine";

// The small drive of the Windows stage as the Linux side sees it (KL_SMALL_DRIVE); none elsewhere.
std::optional<std::filesystem::path> small_drive();

// Fills the file system of `folder` with the file `folder`/filler until not one byte more fits,
// then gives `room` bytes of it back (the file system counts in pages of 4 KiB, so a multiple of
// that is what then fits). Answers the filler's path.
std::filesystem::path fill_up(const std::filesystem::path& folder, uint64_t room = 0);

}  // namespace kestrelink::test
