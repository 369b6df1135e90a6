#pragma once
// Where a folder the program found in others' hands lies after it was moved aside, read back from
// the warning that names it, and which object lies there.
//
//   const fs::path aside = test::aside_named(warning, data);  // <data>.чужая-<8 random>
//   EXPECT_EQ(test::inode_at(aside), test::inode_of(users_handle));
#include <filesystem>
#include <string_view>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace kestrelink::test {

// The name `text` gives `folder` after " → " ("<folder>.чужая-" and 8 random characters); empty
// when it names none.
std::filesystem::path aside_named(std::string_view text, const std::filesystem::path& folder);

#ifndef _WIN32
// The inode `fd` holds, and the inode at `p` (a link as itself); 0 when there is none.
ino_t inode_of(int fd);
ino_t inode_at(const std::filesystem::path& p);
#endif

}  // namespace kestrelink::test
