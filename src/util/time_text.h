#pragma once
// The program's local time texts.
#include <chrono>
#include <string>

namespace kestrelink {

using WallTime = std::chrono::system_clock::time_point;

std::string local_time_text(WallTime t);    // "%d.%m.%Y %H:%M:%S"
std::string local_minute_text(WallTime t);  // "%d.%m.%Y %H:%M"
std::string http_date(WallTime t);          // RFC 1123, GMT: "Mon, 14 Dec 2026 17:43:00 GMT"

}  // namespace kestrelink
