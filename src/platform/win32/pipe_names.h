#pragma once
// The names of the pipes a child's captured output comes through (platform/processes.h): drawn
// at random, a new one for each name someone else made first.
#include <string>
#include <vector>

namespace kestrelink::platform {

// Tests: the next names drawn are `names` (full pipe names, "\\.\pipe\…"), each once and in
// order, before the random ones again; as a draw that met names another process holds would.
void draw_pipe_names_first(const std::vector<std::string>& names);

}  // namespace kestrelink::platform
