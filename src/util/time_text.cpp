#include "util/time_text.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "util/lasting.h"

namespace kestrelink {

namespace {

// std::localtime answers in one buffer shared by the whole process; every call goes through
// this lock and copies the result out.
std::mutex& local_time_lock() {
    static Lasting<std::mutex> mu;
    return mu.get();
}

std::tm local_tm(WallTime t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::lock_guard hold(local_time_lock());
    const std::tm* tm = std::localtime(&secs);
    return tm != nullptr ? *tm : std::tm{};
}

std::string format_local(WallTime t, const char* format) {
    const std::tm tm = local_tm(t);
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

}  // namespace

std::string local_time_text(WallTime t) {
    return format_local(t, "%d.%m.%Y %H:%M:%S");
}

std::string local_minute_text(WallTime t) {
    return format_local(t, "%d.%m.%Y %H:%M");
}

WallTime local_wall_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    // mktime reads the same time zone state as localtime.
    std::lock_guard hold(local_time_lock());
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

std::string http_date(WallTime t) {
    // Fixed English names: the HTTP date must not follow the process locale.
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    using namespace std::chrono;
    // Whole seconds as time_t counts them (a fraction is dropped, not rounded).
    const auto whole = system_clock::from_time_t(system_clock::to_time_t(t));
    const auto day = floor<std::chrono::days>(whole);
    const year_month_day date{day};
    const hh_mm_ss time{whole - day};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02ld:%02ld:%02lld GMT", days[weekday{day}.c_encoding()],
                  static_cast<unsigned>(date.day()), months[static_cast<unsigned>(date.month()) - 1],
                  static_cast<int>(date.year()), static_cast<long>(time.hours().count()),
                  static_cast<long>(time.minutes().count()), static_cast<long long>(time.seconds().count()));
    return buf;
}

}  // namespace kestrelink
