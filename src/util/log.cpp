#include "util/log.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "util/clock.h"
#include "util/lasting.h"
#include "util/std_streams.h"
#include "util/text.h"
#include "util/time_text.h"

namespace kestrelink {

namespace {

class ConsoleSink : public LogSink {
public:
    void emit(const std::string& record) override { write_std(StdStream::Out, record + "\n"); }
};

struct Logger {
    // Recursive: a receiver that logs must not dead-lock the thread.
    std::recursive_mutex mu;
    std::vector<std::unique_ptr<LogSink>> sinks;
    bool configured = false;
    std::map<int, LogHandler> extra;
    int next_id = 1;
};

// Records may be written from detached threads and static destructors until the very end of
// the process.
Logger& logger() {
    static Lasting<Logger> instance;
    return instance.get();
}

// The record of a message already kept to one line.
std::string record_of(Level level, std::string_view line) {
    std::string out = local_time_text(clock().wall_now());
    out += ' ';
    out += level_name(level);
    out += ' ';
    out += line;
    return out;
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Info:
            return "INFO";
        case Level::Warning:
            return "WARNING";
        case Level::Error:
            return "ERROR";
    }
    return "INFO";
}

std::string format_record(Level level, std::string_view message) {
    return record_of(level, one_line(message));
}

void start_logging(std::unique_ptr<LogSink> sink, bool console) {
    Logger& l = logger();
    std::lock_guard<std::recursive_mutex> lock(l.mu);
    l.sinks.push_back(std::move(sink));
    if (console) l.sinks.push_back(std::make_unique<ConsoleSink>());
    l.configured = true;
}

void log_record(Level level, std::string_view message) noexcept {
    try {
        // Peers, local programs and file names put what they like into a message; escaped here,
        // once, no receiver can be handed a line break or a terminal's control sequence, and the
        // receivers all get the text the log file holds.
        const std::string line = one_line(message);
        Logger& l = logger();
        std::lock_guard<std::recursive_mutex> lock(l.mu);
        for (auto& [id, handler] : l.extra) {
            try {
                handler(level, line);
            } catch (...) {
            }
        }
        if (!l.configured) {
            if (level != Level::Info) write_std(StdStream::Err, line + "\n");
            return;
        }
        const std::string record = record_of(level, line);
        for (auto& sink : l.sinks) {
            try {
                sink->emit(record);
            } catch (...) {
            }
        }
    } catch (...) {
    }
}

int add_log_handler(LogHandler handler) {
    Logger& l = logger();
    std::lock_guard<std::recursive_mutex> lock(l.mu);
    int id = l.next_id++;
    l.extra.emplace(id, std::move(handler));
    return id;
}

void remove_log_handler(int id) {
    Logger& l = logger();
    std::lock_guard<std::recursive_mutex> lock(l.mu);
    l.extra.erase(id);
}

}  // namespace kestrelink
