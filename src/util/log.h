#pragma once
// The program's one logger, "Kestrelink". Records: "%d.%m.%Y %H:%M:%S LEVEL message"; the file
// is UTF-8 with CR LF and rotates at 2,000,000 bytes into .1 ... .5. Before setup_logging the
// WARNING and ERROR records go to standard error as the bare message, INFO records nowhere.
#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace kestrelink {

enum class Level { Info, Warning, Error };

std::string_view level_name(Level level);  // "INFO", "WARNING", "ERROR"

// Adds the rotating file handler on `path` (its folder created when missing) and, when
// `console`, a copy of every record on standard output. Errors reach the caller.
void setup_logging(const std::string& path, bool console = true);

// Writes one record through every handler. Never throws.
void log_record(Level level, std::string_view message) noexcept;

// Extra receivers of every record (level and bare message). Returns an id for remove_log_handler.
using LogHandler = std::function<void(Level, std::string_view)>;
int add_log_handler(LogHandler handler);
void remove_log_handler(int id);

template <typename... Args>
void log_info(fmt::format_string<Args...> f, Args&&... args) {
    log_record(Level::Info, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void log_warning(fmt::format_string<Args...> f, Args&&... args) {
    log_record(Level::Warning, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void log_error(fmt::format_string<Args...> f, Args&&... args) {
    log_record(Level::Error, fmt::format(f, std::forward<Args>(args)...));
}

// The log file's record text of a message at a given time (without the line end).
std::string format_record(Level level, std::string_view message);

}  // namespace kestrelink
