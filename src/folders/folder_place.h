#pragma once
// Where the path of a shared folder leads. The service grants with the highest rights, while the
// path may lie in a folder its owner controls: replaced by a link or a junction after the owner's
// rights were checked, it would lead the grants to a folder the owner may not use. So every
// folder record keeps the place its path led to when the folder was opened or last changed, and
// nothing is granted or shared while the path leads elsewhere.
//
//   record[FINAL_PATH] = final_place(path);                   // when opened or changed
//   if (!same_place(final_place(path), recorded)) refuse();    // before every run on `path`
//
// Nothing here throws.
#include <string>

#include "common/folder_settings.h"  // FINAL_PATH, the key of a folder record that holds its place

namespace kestrelink {

// The path with every link, junction and short name resolved as far as it exists, without
// trailing separators (a root keeps what is left of it).
std::string final_place(const std::string& path);

// Whether two places are one, as the file system compares names.
bool same_place(const std::string& a, const std::string& b);

// The state of a folder whose path `path` leads elsewhere, as the owner's window shows it.
std::string moved_state(const std::string& path);

// The state of a folder whose path `path` leads to no folder.
std::string gone_state(const std::string& path);

// What a peer that asks for such a folder is told.
inline constexpr const char* MOVED_REFUSAL =
    "папка ведёт теперь в другое место — доступ не выдаётся, пока владелец не откроет её заново";

}  // namespace kestrelink
