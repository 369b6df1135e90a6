#pragma once
// What a file takes on the disk, for tests of giving back the bytes of a file already read.
#include <cstdint>
#include <filesystem>

namespace kestrelink::test {

// Bytes the file holds room for on the disk (or in memory, for a memory file system).
uint64_t disk_room(const std::filesystem::path& p);

// Whether files in `folder` can free a range of their bytes while keeping their size. Always so
// on Linux, where every file system the tests run on can; on Windows only sparse files on a file
// system that zeroes their ranges can (NTFS; not Wine).
bool frees_file_ranges(const std::filesystem::path& folder);

}  // namespace kestrelink::test
