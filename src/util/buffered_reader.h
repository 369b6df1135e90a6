#pragma once
// A buffer over a read function, for protocols that mix lines and counted bytes (the panel's
// HTTP head and body, the LPD exchange). A line read may fetch bytes that belong to what
// follows; the next read takes them from the buffer first. It knows nothing of sockets, so tests
// and fuzz targets drive it with plain bytes.
//
// Use:
//     BufferedReader in([&sock](char* buf, size_t n) { return sock.recv(buf, n); });
//     std::string line = in.read_line(4096);     // "" only at the end of the stream
//     std::string_view some = in.read_some(n);   // empty only at the end of the stream
//     std::string body = in.read_exact(length);  // shorter only when the stream ended first
//     size_t got = in.read_into(block, size);    // 0 only at the end of the stream
// Failures of the read function (time-outs, resets) pass through every read unchanged; the bytes
// buffered before them stay buffered.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kestrelink {

// Fills at most `n` bytes of `buf`; 0 at the end of the stream. May throw.
using ReadFn = std::function<size_t(char* buf, size_t n)>;
// The other direction of such a protocol: sends every byte to the peer, or throws (time-out,
// reset).
using SendFn = std::function<void(std::string_view bytes)>;

class BufferedReader {
public:
    // `chunk`: how much one read asks for when the buffer needs more.
    explicit BufferedReader(ReadFn read, size_t chunk = size_t{64} << 10);
    BufferedReader(const BufferedReader&) = delete;
    BufferedReader& operator=(const BufferedReader&) = delete;

    // Bytes up to and including the next line feed, but never more than `limit` (> 0); at the
    // end of the stream whatever remains (possibly nothing). The rest of a longer line stays
    // buffered. Returns as soon as `limit` bytes without a line feed are there.
    std::string read_line(size_t limit);
    // At most `n` bytes (n > 0): buffered ones when there are any, else those of one read of a
    // chunk. Empty only at the end of the stream. The view is valid until the next call.
    std::string_view read_some(size_t n);
    // Waits until `n` bytes came or the stream ended, and returns what came. Never takes more
    // than `n` bytes from the read function.
    std::string read_exact(size_t n);
    // At most `n` bytes (n > 0) into `to`: buffered ones when there are any, else those of one
    // read straight into `to`, so big payloads are not copied through the buffer. 0 only at the
    // end of the stream.
    size_t read_into(char* to, size_t n);

private:
    // Reads once more onto the end of the buffer; false at the end of the stream.
    bool fill();
    // Appends at most `n` bytes read once from the stream to `to`; returns how many came.
    size_t append_read(std::string& to, size_t n);

    ReadFn read_;
    size_t chunk_;
    std::string buf_;
    size_t pos_ = 0;
    bool eof_ = false;
};

}  // namespace kestrelink
