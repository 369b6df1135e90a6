#pragma once
// The program's local time texts.
#include <chrono>
#include <string>

namespace kestrelink {

using WallTime = std::chrono::system_clock::time_point;

std::string local_time_text(WallTime t);    // "%d.%m.%Y %H:%M:%S"
std::string local_minute_text(WallTime t);  // "%d.%m.%Y %H:%M"
std::string http_date(WallTime t);          // RFC 1123, GMT: "Mon, 14 Dec 2026 17:43:00 GMT"

// The moment of a local calendar date and time (month 1-12; daylight saving as the system knows it).
WallTime local_wall_time(int year, int month, int day, int hour, int minute, int second);

}  // namespace kestrelink
