/*
 * Registers a handler that copies each record it is handed into a vector under a mutex, so a test
 * can query while other threads still log. The queries take the same mutex and see what has
 * arrived so far.
 */
#include "support/log_capture.h"

namespace kestrelink::test {

LogCapture::LogCapture() {
    id_ = add_log_handler([this](Level level, std::string_view message) {
        std::lock_guard<std::mutex> lock(mu_);
        records_.push_back({level, std::string(message)});
    });
}

LogCapture::~LogCapture() {
    remove_log_handler(id_);
}

std::vector<LogCapture::Record> LogCapture::records() const {
    std::lock_guard<std::mutex> lock(mu_);
    return records_;
}

bool LogCapture::has(Level level, const std::string& text) const {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& r : records_) {
        if (r.level == level && r.message.find(text) != std::string::npos) return true;
    }
    return false;
}

// Takes no lock of its own: count() locks mu_, and a std::mutex must not be locked twice by one
// thread.
bool LogCapture::has(const std::string& text) const {
    return count(text) > 0;
}

size_t LogCapture::count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mu_);
    size_t n = 0;
    for (const auto& r : records_) {
        if (r.message.find(text) != std::string::npos) ++n;
    }
    return n;
}

}  // namespace kestrelink::test
