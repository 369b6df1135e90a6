#pragma once
// A file whose every read the system refuses while a rename could still put another file in its
// place: what a backup program leaves for a while, and the one case in which nothing but the
// program itself keeps a save from replacing a file it never read.
//
//   {
//       const test::RefusedRead refused(tmp / "config.json", "{\"lpd_port\": 616}");
//       ... read_file fails with OsError; a save must not go over it ...
//   }
//   EXPECT_TRUE(test::refused_file_kept(tmp / "config.json", "{\"lpd_port\": 616}"));
//
// On Windows `bytes` in a file that another handle holds until the object goes, sharing it for
// deletion alone (a rename over it is one): every open to read it fails with
// ERROR_SHARING_VIOLATION. (A range locked, as a backup program locks what it copies, would
// refuse the reads on Windows as well, but Wine lets other handles read it.) Root on Linux is
// refused no file for its mode: a Unix socket bound at the name stands in there, which every open
// refuses (ENXIO); `bytes` are not used, and the socket stays after the object.
#include <filesystem>
#include <optional>
#include <string>

namespace kestrelink::test {

class RefusedRead {
public:
    RefusedRead(const std::filesystem::path& path, const std::string& bytes);
    ~RefusedRead();
    RefusedRead(const RefusedRead&) = delete;
    RefusedRead& operator=(const RefusedRead&) = delete;

private:
    void* held_ = nullptr;  // Windows: the handle holding the file
};

// Whether what a RefusedRead made at `path` is still there once it went: the file with `bytes`
// on Windows, the socket on Linux. Nothing wrote over it.
bool refused_file_kept(const std::filesystem::path& path, const std::string& bytes);

#ifndef _WIN32
// A file of the kernel's that takes writes alone, whose every read is refused (EACCES), root's
// too; none where the system has no such file. Bound over a name in a mount namespace of a run's
// own, it is a file that no start of the program removes or renames a file over.
std::optional<std::string> write_only_file();
#endif

}  // namespace kestrelink::test
