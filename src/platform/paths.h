#pragma once
// Folder paths of this computer as the shared folders judge them: what a typed path means, whether
// it names a folder, where it really leads and whether two paths name the same folder.
//
//   const std::string p = paths().absolute(typed);
//   if (!paths().is_dir(p) || paths().is_network(p)) refuse();
//   same = paths().comparable(paths().final_path(a)) == paths().comparable(paths().final_path(b));
//
// Nothing here throws: a path that cannot be resolved answers as far as it got.
#include <string>

namespace kestrelink::platform {

class Paths {
public:
    virtual ~Paths() = default;
    // Taken against the current folder and normalised: no "." or ".." segments, no repeated or
    // trailing separators (a root keeps its own).
    virtual std::string absolute(const std::string& path) = 0;
    // An existing directory (links followed); false on any error.
    virtual bool is_dir(const std::string& path) = 0;
    // The path with its links, junctions and short names resolved as far as it exists; the part
    // that does not exist is kept as written.
    virtual std::string final_path(const std::string& path) = 0;
    // A path of another computer's share (an absolute, normalised path).
    virtual bool is_network(const std::string& path) = 0;
    // The form in which two spellings of one path compare equal, as the file system compares
    // names (Windows: lower case, "/" as "\"; Linux: as it is).
    virtual std::string comparable(const std::string& path) = 0;
};

Paths& paths();
void set_paths(Paths* p);  // nullptr: the platform's own again
Paths& native_paths();

}  // namespace kestrelink::platform
