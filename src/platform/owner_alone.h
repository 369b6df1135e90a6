#pragma once
// A file of the program's own that others may read (Ownership::others_may_read) given to the
// program's account alone: a new file that holds the same bytes, made owner-only by the call that
// creates it (util/file.h, AtomicWrite::owner_only), takes its place in one rename. The rights of
// the file itself are never changed: whoever opened it before would keep what they were granted.
// For files an earlier version left readable to all (the journal; config.json on Windows).
//
//   if (give_to_owner_alone(data.place("jobs.jsonl"))) …  // throws OsError naming the file
#include "util/file_place.h"

namespace kestrelink::platform {

// Whether the file at `place` was replaced so; false when nothing is there, others may not read it,
// or it has a second name: an administrator who keeps a copy by a hard link (in the folder the
// role holds nobody else adds names) would be parted from it; the next replacement of the file (a
// save, a rotation) makes the file anew all the same. Throws OsError when it cannot be read, judged or replaced (on
// Windows a reader that does not share deletion refuses the rename); the file then stays as it was.
// `roles`: a file the program's roles share (AtomicWrite::roles_only, config.json).
bool give_to_owner_alone(const FilePlace& place, bool roles = false);

}  // namespace kestrelink::platform
