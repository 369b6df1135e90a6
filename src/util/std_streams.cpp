/*
 * Puts a buffer under std::cout and std::cerr that gathers text inserted in pieces and hands it to
 * write_std as whole lines. A newline sends everything up to the last one, a flush sends the rest,
 * and each stream has its own lock and pending text.
 */
#include "util/std_streams.h"

#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include "util/lasting.h"

namespace kestrelink {

namespace {

// Keeps the unfinished line only: a console shows each line when it ends, and a character cut
// in two never reaches it.
class LineBuffer : public std::streambuf {
public:
    explicit LineBuffer(StdStream to) : to_(to) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        put(&ch, 1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        put(s, static_cast<size_t>(n));
        return n;
    }
    int sync() override {
        std::lock_guard lock(mu_);
        write_std(to_, pending_);
        pending_.clear();
        return 0;
    }

private:
    void put(const char* s, size_t n) {
        // Held across write_std as well, so texts of two threads go out in the order they were
        // appended.
        std::lock_guard lock(mu_);
        pending_.append(s, n);
        const size_t end = pending_.rfind('\n');
        if (end == std::string::npos) return;
        // With "ab\ncd\nef" pending, "ab\ncd\n" goes out in one call and "ef" stays.
        write_std(to_, std::string_view(pending_).substr(0, end + 1));
        pending_.erase(0, end + 1);
    }

    const StdStream to_;
    std::mutex mu_;
    std::string pending_;
};

}  // namespace

// The streams keep bare pointers to these buffers.
void route_iostreams_to_std() {
    static Lasting<LineBuffer> out(StdStream::Out);
    static Lasting<LineBuffer> err(StdStream::Err);
    std::cout.rdbuf(&out.get());
    std::cerr.rdbuf(&err.get());
}

}  // namespace kestrelink
