#pragma once
// The folders a role with the highest rights holds open while it runs: its data folder from the
// start to the end, and the program's folders in it while they are worked in. A user may put
// something else at such a folder's name meanwhile (the folder removed or renamed under the
// running service, then a link or a folder of theirs in its place), so a file directly in a held
// folder is never reached through the folder's name again: the program's file calls (util/file.h,
// util/file_open.h, util/file_replace.h, util/system_file.h, the log) open, create, measure,
// rename and remove it relative to the held handle, one name at a time, a link at the name never
// followed. Where the held folder has gone (Linux: removed under the running role), such a call
// fails as the system says it of a missing folder, and nothing is read or written anywhere else.
//
//   HeldFolder data = hold_folder(DATA_DIR(), handle);  // while `data` and `handle` live
//   write_file_atomic(CONFIG_PATH(), text);             // made and renamed relative to `handle`
//
// A path is in a held folder when the text before its last separator is the held folder's path
// text as it was registered ("/" and "\" alike on Windows, where letters are compared without
// regard to case). Thread-safe.
#include <optional>
#include <string>
#include <string_view>

#include "util/system_file.h"

namespace kestrelink {

// One registration: while it lives, names directly in `path` are reached through `folder`. The
// handle stays its owner's, who keeps it open at least as long. Moved, never copied; the last
// registration of a path text counts while it lives.
class HeldFolder {
public:
    HeldFolder() noexcept = default;
    HeldFolder(HeldFolder&& o) noexcept;
    HeldFolder& operator=(HeldFolder&& o) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();

    explicit operator bool() const noexcept { return id_ != 0; }

private:
    friend HeldFolder hold_folder(const std::string& path, SystemHandle folder);
    explicit HeldFolder(unsigned long long id) noexcept : id_(id) {}
    unsigned long long id_ = 0;
};

HeldFolder hold_folder(const std::string& path, SystemHandle folder);

// The held folder that `path` lies directly in, and the last name of `path`.
struct HeldName {
    SystemHandle folder;
    std::string name;
};
std::optional<HeldName> held_name(std::string_view path);

// Whether `path` is a held folder itself (its path text as registered).
bool is_held_folder(std::string_view path);

// The handle of the held folder `path` itself (its path text as registered), none when it is not
// held. The handle stays its owner's.
std::optional<SystemHandle> held_folder(std::string_view path);

}  // namespace kestrelink
