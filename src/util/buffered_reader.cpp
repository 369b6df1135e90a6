#include "util/buffered_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kestrelink {

BufferedReader::BufferedReader(ReadFn read, size_t chunk) : read_(std::move(read)), chunk_(chunk) {}

size_t BufferedReader::append_read(std::string& to, size_t n) {
    const size_t old = to.size();
    to.resize(old + n);
    size_t got = 0;
    try {
        got = read_(to.data() + old, n);
    } catch (...) {
        to.resize(old);
        throw;
    }
    // A read function that claims more than it was asked for cannot move bytes past the end.
    got = std::min(got, n);
    to.resize(old + got);
    return got;
}

bool BufferedReader::fill() {
    if (eof_) return false;
    if (pos_ == buf_.size()) {
        buf_.clear();
        pos_ = 0;
    } else if (pos_ > 0) {
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    if (append_read(buf_, chunk_) == 0) eof_ = true;
    return !eof_;
}

std::string BufferedReader::read_line(size_t limit) {
    size_t searched = 0;  // bytes after pos_ already known to hold no line feed
    for (;;) {
        const size_t avail = buf_.size() - pos_;
        const size_t window = std::min(avail, limit);
        const size_t lf = buf_.find('\n', pos_ + searched);
        size_t take = 0;
        if (lf != std::string::npos && lf - pos_ < window)
            take = lf - pos_ + 1;
        else if (avail >= limit)
            take = limit;
        else
            searched = avail;
        if (take == 0 && !fill()) take = buf_.size() - pos_;
        if (take > 0 || eof_) {
            std::string line = buf_.substr(pos_, take);
            pos_ += take;
            return line;
        }
    }
}

std::string_view BufferedReader::read_some(size_t n) {
    if (pos_ == buf_.size() && !fill()) return {};
    const size_t take = std::min(n, buf_.size() - pos_);
    std::string_view out(buf_.data() + pos_, take);
    pos_ += take;
    return out;
}

size_t BufferedReader::read_into(char* to, size_t n) {
    if (pos_ < buf_.size()) {
        const size_t take = std::min(n, buf_.size() - pos_);
        std::memcpy(to, buf_.data() + pos_, take);
        pos_ += take;
        return take;
    }
    if (eof_) return 0;
    // A read function that claims more than it was asked for cannot move bytes past the end.
    const size_t got = std::min(read_(to, n), n);
    if (got == 0) eof_ = true;
    return got;
}

std::string BufferedReader::read_exact(size_t n) {
    const size_t have = std::min(n, buf_.size() - pos_);
    std::string out = buf_.substr(pos_, have);
    pos_ += have;
    // Read straight into the result: nothing beyond `n` may be taken from the stream.
    while (out.size() < n && !eof_)
        if (append_read(out, std::min(n - out.size(), chunk_)) == 0) eof_ = true;
    return out;
}

}  // namespace kestrelink
