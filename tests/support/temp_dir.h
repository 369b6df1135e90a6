#pragma once
// A temporary folder removed with everything in it when the object goes. Names are UTF-8 texts
// as everywhere in the program (util/file_open.h): `tmp / "Фото"` is that folder on Windows too.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace kestrelink::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const;
    std::filesystem::path operator/(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// util/file's whole-file helpers for paths and for UTF-8 path texts (which a conversion to a
// path would read in the ANSI code page on Windows); write_file also creates the missing folders.
std::string read_file(const std::filesystem::path& p);
std::string read_file(const std::string& utf8_path);
void write_file(const std::filesystem::path& p, const std::string& bytes);
void write_file(const std::string& utf8_path, const std::string& bytes);

// Whether the file `p` holds `expected`, a failure told by sizes and last bytes: a log or a journal
// of megabytes is not printed whole.
::testing::AssertionResult file_holds(const std::filesystem::path& p, const std::string& expected);

// The names in `folder`, as UTF-8 texts: what a save left beside its file.
std::set<std::string> names_in(const std::filesystem::path& folder);

}  // namespace kestrelink::test
