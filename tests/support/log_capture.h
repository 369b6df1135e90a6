#pragma once
// Collects the log records written while it lives.
#include <mutex>
#include <string>
#include <vector>

#include "util/log.h"

namespace kestrelink::test {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Record {
        Level level;
        std::string message;
    };
    std::vector<Record> records() const;
    // True when a record at `level` contains `text`.
    bool has(Level level, const std::string& text) const;
    bool has(const std::string& text) const;
    size_t count(const std::string& text) const;

private:
    int id_;
    mutable std::mutex mu_;
    std::vector<Record> records_;
};

}  // namespace kestrelink::test
