#pragma once
// The program's one logger, "Kestrelink". Records: "%d.%m.%Y %H:%M:%S LEVEL message". Until
// logging starts (the platform's setup_logging opens the rotating file), the WARNING and ERROR
// records go to standard error as the bare message, INFO records nowhere.
//
// One record, one line, whoever receives it: the message is kept to one line (util/text.h
// one_line) before any sink, handler or standard error sees it, whatever a peer, a local program
// or a file name put in it. A message without control characters, line separators or bytes that
// are no UTF-8 stays byte for byte, a Windows path's backslashes included.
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

// Writes one record (its message kept to one line) through every handler. Never throws.
void log_record(Level level, std::string_view message) noexcept;

// Extra receivers of every record: its level and its message as the record holds it (kept to one
// line, without time and level). Returns an id for remove_log_handler.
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

// The log file's record text of a message at the clock's time (without the line end), the
// message kept to one line.
std::string format_record(Level level, std::string_view message);

}  // namespace kestrelink
