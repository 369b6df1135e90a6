#pragma once
// Another computer's text as a view of the window shows it: on one line, as the log shows it
// (util/text.h one_line), and no longer than what fits where it stands. A peer chooses the
// length of its names; one of thousands of characters would push the dialog that names it off
// the screen (and a widget wider than X's 32767 pixels ends the window), or push the address
// beside it out of view.
//
//   shown_text("Касса\n1", SHOWN_NAME);            // "Касса\\n1"
//   shown_text(std::string(5000, 'W'), SHOWN_NAME); // 24 × "W", "…", 23 × "W"
//
// Nothing here throws but std::bad_alloc.
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrelink::gui {

// Code points a name shows in a card, a dialog or a box: a printer, driver, state, folder or
// host name, and an installed copy's name.
inline constexpr size_t SHOWN_NAME = 48;
// Code points of a folder's network path (\\ip\share): its beginning, the computer's
// address, stays whole.
inline constexpr size_t SHOWN_PATH = 64;
// Code points of the version a computer names for itself, beside its address.
inline constexpr size_t SHOWN_VERSION = 20;
// Code points of a line of another computer's words under its name, such as the error its
// panel answered.
inline constexpr size_t SHOWN_LINE = 120;

// `sent` escaped and at most `most` code points long as shown (`most` >= 3). A longer text keeps
// its beginning and its end around «…», each escaped on its own: the cut counts what is shown,
// never splits a UTF-8 sequence or an escape, and the escape of what was cut away stays out.
std::string shown_text(std::string_view sent, size_t most);

}  // namespace kestrelink::gui
