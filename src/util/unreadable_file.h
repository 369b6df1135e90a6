#pragma once
// A file of settings that was there but did not read, and what must come before anything
// replaces it. A read the system refused (held, locked, no rights, a folder: an OsError) says
// nothing against the file: it is whole as far as anyone knows, so it is never replaced. Bad
// content (no UTF-8, no JSON, no object) is kept aside whole in <file>.bad (keep_bad_copy)
// before the defaults go over it; until that copy is made, every save tries again and is refused
// when it fails.
//
//   try {
//       data = parse(read_file(path));
//   } catch (const std::exception&) {
//       if (const auto failure = unread.note(path, std::current_exception())) warn(failure->what());
//   }
//   ...
//   unread.before_replacing(path);  // throws why the file must stay
//   write_file_atomic(path, bytes);
//
// Not locked: its owner calls it under the lock that orders its saves.
#include <exception>
#include <optional>
#include <string>

#include "util/errors.h"
#include "util/file_place.h"

namespace kestrelink {

class UnreadableFile {
public:
    // The read of `path` failed with `error`, thrown by the read or by the look at what it gave.
    // A refusal of the system is kept to be thrown again; of bad content a copy is kept aside.
    // Answers why that copy could not be made; none when it was, or when none was due.
    std::optional<OsError> note(const FilePlace& path, const std::exception_ptr& error);

    // Whether the read was refused by the system (held, locked, no rights), not bad content.
    bool refused() const { return refused_ != nullptr; }
    // Throws the refused read's own error again (its number and the system's words), if any.
    void throw_if_refused() const;

    // Throws unless `path` may be replaced now: the refused read's error; or, while no copy of
    // bad content is kept and none can be made now either, OsError "файл «path» не заменён: он не
    // прочитался, а копию «path.bad» сохранить не удалось (why)" with the copy's number.
    void before_replacing(const FilePlace& path);

private:
    std::exception_ptr refused_;
    bool copy_missing_ = false;
};

}  // namespace kestrelink
