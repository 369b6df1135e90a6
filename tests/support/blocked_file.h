#pragma once
// A file the program cannot use at a name, the way each system refuses it most plainly:
//
//   const test::BlockedFile held(tmp / "held.dll");  // Windows: another holder, no sharing
//
// On Windows the file is made (with a few bytes) and held open without any sharing until the
// object goes, as a backup or anti-virus tool holds one: every open of it fails with
// ERROR_SHARING_VIOLATION. Root on Linux is refused nothing but a folder in a file's place, which
// stands in for it there: a folder with an entry, which nothing renames or copies over, and whose
// reads fail with EISDIR. Whatever stood at the name goes with the object, so the name is free
// for the next save.
//
// With Sharing::all_but_deletion the Windows file is held as any user may open a file that all
// may read: to read, sharing reading and writing but not deletion. The program still reads and
// writes it, but nothing renames it, renames another file onto it or removes it.
#include <filesystem>

namespace kestrelink::test {

class BlockedFile {
public:
    enum class Sharing { none, all_but_deletion };
    explicit BlockedFile(const std::filesystem::path& path, Sharing sharing = Sharing::none);
    ~BlockedFile();
    BlockedFile(const BlockedFile&) = delete;
    BlockedFile& operator=(const BlockedFile&) = delete;

private:
    std::filesystem::path path_;
    void* held_ = nullptr;  // Windows: the handle
};

}  // namespace kestrelink::test
