#pragma once
// A Windows computer's folders for the path seam: drive letters and backslashes, names that
// compare without regard to case, and other names of a folder (8.3 short names, links,
// junctions) that lead to it. Fill the tables before the code under test runs.
//
//   FakePaths paths;
//   paths.folder("C:\\Users\\Public\\Documents");      // with every folder above it
//   paths.aliases["C:\\PROGRA~1"] = "C:\\Program Files";  // resolved by final_path
#include <map>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace kestrelink::test {

class FakePaths : public platform::Paths {
public:
    FakePaths();  // installs itself
    ~FakePaths() override;

    // Relative paths are taken against it.
    std::string cwd = "C:\\Windows\\system32";
    // Existing folders in their final form; folder() adds one with the folders above it.
    std::vector<std::string> folders;
    // Another name of an existing path -> the path it leads to.
    std::map<std::string, std::string> aliases;

    void folder(const std::string& path);

    std::string absolute(const std::string& path) override;
    bool is_dir(const std::string& path) override;
    std::string final_path(const std::string& path) override;
    bool is_network(const std::string& path) override;
    std::string comparable(const std::string& path) override;
};

}  // namespace kestrelink::test
