/*
 * Buffers what a socket delivers so that line reads and counted reads can alternate without losing
 * bytes. Both reads consume from pos_ in buf_ and turn to fill() when more is needed; fill() drops
 * the consumed front before it receives. Once a receive returns nothing, eof_ stays set and the
 * socket is not asked again.
 */
#include "service/stream_reader.h"

#include <algorithm>

namespace kestrelink {

StreamReader::StreamReader(platform::Socket& sock, size_t chunk) : sock_(sock), chunk_(chunk) {}

bool StreamReader::fill() {
    if (eof_) return false;
    if (pos_ == buf_.size()) {
        buf_.clear();
        pos_ = 0;
    } else if (pos_ > 0) {
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    const size_t have = buf_.size();
    buf_.resize(have + chunk_);
    size_t got = 0;
    try {
        got = sock_.recv(buf_.data() + have, chunk_);
    } catch (...) {
        // Without this, the unfilled space would pass for received bytes if the caller reads again
        // after a time-out.
        buf_.resize(have);
        throw;
    }
    buf_.resize(have + got);
    if (got == 0) eof_ = true;
    return got > 0;
}

std::string StreamReader::read_line(size_t limit) {
    // Counted from pos_, so it stays right when fill() moves the unread bytes to the front.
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

std::string_view StreamReader::read_some(size_t n) {
    if (pos_ == buf_.size() && !fill()) return {};
    const size_t take = std::min(n, buf_.size() - pos_);
    std::string_view out(buf_.data() + pos_, take);
    pos_ += take;
    return out;
}

}  // namespace kestrelink
