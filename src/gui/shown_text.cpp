#include "gui/shown_text.h"

#include "util/text.h"

namespace kestrelink::gui {

namespace {

// The most code points of `sent`, taken from its beginning (or its end), whose escape shows
// within `room`. Every code point shows as one at least, so no more than `room` are taken.
size_t taken(std::string_view sent, size_t room, bool from_end) {
    for (size_t n = room; n > 0; --n) {
        const std::string part = from_end ? cp_right(sent, n) : cp_left(sent, n);
        if (cp_length(one_line(part)) <= room) return n;
    }
    return 0;
}

}  // namespace

std::string shown_text(std::string_view sent, size_t most) {
    std::string whole = one_line(sent);
    if (cp_length(whole) <= most) return whole;
    const size_t kept = most - 1;
    const size_t head = kept - kept / 2, tail = kept / 2;
    return one_line(cp_left(sent, taken(sent, head, false))) + "…" + one_line(cp_right(sent, taken(sent, tail, true)));
}

}  // namespace kestrelink::gui
