#pragma once
// Where the path of a shared folder leads. The service grants and revokes with the highest
// rights, while the path may lie in a folder its owner controls: replaced by a link or a junction
// after the owner's rights were checked, it would lead the grants, or the taking back of the
// program's grants, to a folder the owner may not use. So every folder record keeps the place its
// path led to when the folder was opened, and nothing is granted, revoked, shared or changed
// while the path leads elsewhere; its owner removes the folder and opens it again.
//
//   record[FINAL_PATH] = final_place(path);                   // when opened
//   RecordedFolder held = hold_recorded(settings);           // before every change of its rights
//   if (held.moved) refuse();                                // or leave the folder's rights alone
//   held.folder->revoke("PC-1\\klc_0123456789");
//
// Nothing here throws but hold_recorded for a record without `path`.
#include <memory>
#include <string>

#include "common/folder_settings.h"  // FINAL_PATH, the key of a folder record that holds its place
#include "platform/folder_rights.h"

namespace kestrelink {

// The path with every link, junction and short name resolved as far as it exists, without
// trailing separators (a root keeps what is left of it).
std::string final_place(const std::string& path);

// Whether two places are one, as the file system compares names.
bool same_place(const std::string& a, const std::string& b);

// The place a record that keeps none (written before records kept their place) takes: where
// `path` leads now, only when nothing on the way leads elsewhere (the path is its own final
// form, as the file system compares names); empty when a link, a junction or a short name lies on
// the way, which may have been planted after the folder was opened.
std::string own_place(const std::string& path);

// The folder of a record, held open once it is found where the record says (FINAL_PATH; a
// record without it: where own_place allows).
struct RecordedFolder {
    std::unique_ptr<platform::HeldFolder> folder{};  // none when moved or when no folder opens at the path
    bool moved = false;                              // found elsewhere: nothing is held
    std::string now{};                               // where it was found, when moved
    std::string adopted{};                           // the place a record without one takes
};
// LookupError "'path'" for a record without its path.
RecordedFolder hold_recorded(const FolderSettings& settings);

// The place a record says its folder was opened at: FINAL_PATH, or for a record without one its
// path.
std::string recorded_place(const FolderSettings& settings);

// The place a caller's rights on an open folder are judged on: FINAL_PATH, so that a path that
// leads elsewhere since neither locks its owner out nor lets in the owner of the new place; for a
// record without one, where its path leads now.
std::string judged_place(const FolderSettings& settings);

// The state of a folder whose path `path` leads elsewhere, as the owner's window shows it.
std::string moved_state(const std::string& path);

// The state of a folder whose path `path` leads to no folder.
std::string gone_state(const std::string& path);

// What a peer that asks for such a folder is told.
inline constexpr const char* MOVED_REFUSAL =
    "папка ведёт теперь в другое место — доступ не выдаётся, пока владелец не откроет её заново";

// Why the rights of a folder that leads elsewhere (`held` moved) are not changed.
std::string moved_refusal(const std::string& path, const RecordedFolder& held, const FolderSettings& settings);

}  // namespace kestrelink
