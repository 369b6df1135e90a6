#pragma once
// A buffered reader over a connected socket for protocols that mix lines and counted bytes: a
// line read may fetch bytes that belong to what follows, and the next read takes them from the
// buffer first.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/sockets.h"

namespace kestrelink {

class StreamReader {
public:
    // `chunk`: how much one receive asks for.
    explicit StreamReader(platform::Socket& sock, size_t chunk = size_t{64} << 10);
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Bytes up to and including the next line feed, but never more than `limit`; at the end of
    // the stream whatever remains (possibly nothing). The rest of a longer line stays buffered.
    std::string read_line(size_t limit);
    // At most `n` bytes (n > 0): buffered ones when there are any, else those of one receive.
    // Empty only at the end of the stream. The view is valid until the next call.
    std::string_view read_some(size_t n);

    // Socket failures (time-out, reset) pass through every read as the socket throws them.
private:
    // Receives once more onto the end of the buffer; false at the end of the stream.
    bool fill();

    platform::Socket& sock_;
    size_t chunk_;
    std::string buf_;
    size_t pos_ = 0;
    bool eof_ = false;
};

}  // namespace kestrelink
