#pragma once
// The file name a driver's package goes by, on the computer that serves it and on the one that
// unpacks it.
#include <string>
#include <string_view>

namespace kestrelink {

// The driver name with every run of characters other than word characters, "." and "-"
// replaced by one "_", cut to its first 60 characters.
std::string driver_safe_name(std::string_view driver);

}  // namespace kestrelink
