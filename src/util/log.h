#pragma once
// The program's one logger, "Kestrelink". Records: "%d.%m.%Y %H:%M:%S LEVEL message". Until
// logging starts (the platform's setup_logging opens the rotating file), the WARNING and ERROR
// records go to standard error as the bare message, INFO records nowhere.
#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kestrelink {

enum class Level { Info, Warning, Error };

std::string_view level_name(Level level);  // "INFO", "WARNING", "ERROR"

// Where the records go once logging has started: the record text without a line end. A sink
// may throw; the logger drops that error, so one failing sink never stops another.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void emit(const std::string& record) = 0;
};

// Sends every later record to `sink` and, when `console`, a copy to standard output (LF line
// ends); standard error gets no more bare messages. Sinks are kept until the process ends.
void start_logging(std::unique_ptr<LogSink> sink, bool console);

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
