#pragma once
// The environment a test hands to a program it starts: its own, with some variables set anew.
//
//   std::vector<std::string> env = environment_with({{"WINEPREFIX", copy.string()}});
//   posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), null_ended(env).data());
#include <map>
#include <string>
#include <vector>

namespace kestrelink::test {

// This process's environment ("NAME=value" entries) with `more` set: a name it already has is
// given the new value in place of the old one, not beside it (getenv takes the first of two).
std::vector<std::string> environment_with(const std::map<std::string, std::string>& more);

// The texts' pointers and a null after them, as exec and posix_spawn take argv and envp; valid
// while `texts` is not changed.
std::vector<char*> null_ended(std::vector<std::string>& texts);

}  // namespace kestrelink::test
