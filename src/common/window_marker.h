#pragma once
// The header by which the window on this computer makes itself known to the service. The window
// sends it with every JSON request and the service compares the value exactly, so both sides
// take it from here.
#include <string_view>

namespace kestrelink {

inline constexpr std::string_view WINDOW_HEADER = "X-Kestrelink";
inline constexpr std::string_view WINDOW_MARKER = "1";

}  // namespace kestrelink
