#pragma once
// How the Linux file calls of util reach a path: a name directly in a held folder
// (util/held_folder.h) relative to that folder's descriptor, one name, so that nothing put at the
// folder's name since can lead the call elsewhere, and a link at the name itself is never
// followed (`nofollow()`); any other path as it is, from the working folder. Part of util.
#include <fcntl.h>

#include <optional>
#include <string>
#include <utility>

#include "util/held_folder.h"

namespace kestrelink {

struct AtPath {
    int folder = AT_FDCWD;
    std::string name;
    bool held = false;

    const char* c_str() const noexcept { return name.c_str(); }
    // O_NOFOLLOW where the name is held: no link at it is followed.
    int nofollow() const noexcept { return held ? O_NOFOLLOW : 0; }
};

inline AtPath at_path(const std::string& path) {
    if (std::optional<HeldName> h = held_name(path)) return {h->folder, std::move(h->name), true};
    return {AT_FDCWD, path, false};
}

}  // namespace kestrelink
