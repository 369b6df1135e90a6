#pragma once
// Standard output and standard error as the program writes them. Every text reaches the system
// at once, unbuffered, so a line meant for a console or a log reader is never held back (a
// process may end through _Exit). On Windows a console gets the characters themselves, so
// Cyrillic shows whatever the console's code page; a file or a pipe gets the UTF-8 bytes with
// CR LF line ends, as Windows' text files have them. Linux writes the bytes as they are.
#include <string_view>

namespace kestrelink {

enum class StdStream { Out, Err };

// Writes `text` (UTF-8, "\n" line ends) to the stream. Never throws; a failed write (a pipe
// whose reader went, a full disk) is dropped.
void write_std(StdStream stream, std::string_view text) noexcept;

// From now on std::cout and std::cerr go through write_std: a line as soon as it ends, the
// rest at each flush. Safe to use from several threads.
void route_iostreams_to_std();

}  // namespace kestrelink
