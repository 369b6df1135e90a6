#pragma once

namespace kestrelink {

// The built-in base address of the update feed.
inline constexpr const char* FEED = "https://updates.kestrelink.example/kestrelink";

}  // namespace kestrelink
