#pragma once
// Windows path texts as pure functions, the same on every platform: a name that arrives from
// another computer is judged by the rules of the system it will be written on, not by the
// rules of the one that runs the tests.
//
//   const std::string full = windows_normpath(windows_join(folder, entry));
//   if (!windows_inside(folder, entry)) refuse();
//
// Both "\" and "/" separate. A drive is "C:" or a UNC share "\\server\share"; a path without
// one that starts with a separator is relative to the root of the current drive, so a POSIX
// path such as "/var/lib/x" reads as the root-relative "\var\lib\x". Nothing here touches the
// file system or throws.
#include <string>
#include <string_view>
#include <utility>

namespace kestrelink::platform {

// The drive ("C:", "\\server\share", or "") and the rest of `path`.
std::pair<std::string, std::string> windows_splitdrive(std::string_view path);

// `tail` taken relative to `head`, as Windows resolves it: a tail with a drive of its own
// (another letter, a share) replaces `head` whole; a tail that starts with a separator keeps
// only `head`'s drive; any other tail is appended after one separator. Letter case is kept.
std::string windows_join(std::string_view head, std::string_view tail);

// Separators become "\" and runs of them one; "." segments vanish; ".." takes away the segment
// before it (never the drive or the root; at the start of a relative path it stays).
std::string windows_normpath(std::string_view path);

// The form in which the file system finds two spellings of a path the same: lower case, "/" as
// "\". Nothing else is changed.
std::string windows_comparable(std::string_view path);

// Whether `tail` joined to `folder` and normalised lies strictly inside the normalised `folder`:
// it must begin with that folder and a "\" (exact comparison, letter case included), so the
// folder itself does not count.
bool windows_inside(std::string_view folder, std::string_view tail);

// Whether `path` names one place whatever the current drive and folder are: a drive letter or a
// share, then a separator ("C:\x", "\\srv\s\x"; not "C:x", "\x" or "x").
bool windows_full_path(std::string_view path);

// Whether Windows takes `name`, one segment of a path, for a file or folder of just that name.
// It does not for: a device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9 and LPT0-LPT9,
// also with a superscript 1-3), in any letter case and whatever follows its first dot, so that
// "nul.inf" is the null device; a name with ":" (a stream of a file: "x.inf:data"), a wildcard
// or a separator; a name that ends in a dot or a blank, which Windows strips ("x.inf." is
// "x.inf", ".." is no name at all); a control character. The empty name is none either.
bool windows_ordinary_name(std::string_view name);

}  // namespace kestrelink::platform
