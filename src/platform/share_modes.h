#pragma once
// Whether another program that opened a file only to read it may refuse this program's renames
// and removals of it for as long as it keeps it open: Windows' share modes let a reader that does
// not share deletion do so, and every user may open what all may read. Nothing refuses them on
// Linux. Where readers may, a file that the program replaces by rename and that no user needs to
// read is given to the program's account alone from the call that makes it, so that no user can
// open it at all.
namespace kestrelink::platform {

#ifdef _WIN32
inline constexpr bool READERS_HOLD_NAMES = true;
#else
inline constexpr bool READERS_HOLD_NAMES = false;
#endif

}  // namespace kestrelink::platform
