// The buffer over a read function: lines up to a limit, some and exact bytes, across reads of
// every size, and failures of the read function.
#include "util/buffered_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kestrelink {
namespace {

// A stream of `bytes` handed out at most `step` bytes per read; `asked` records every request.
struct Stream {
    Stream(std::string bytes, size_t step) : bytes(std::move(bytes)), step(step) {}

    std::string bytes;
    size_t step;
    size_t pos = 0;
    std::vector<size_t> asked;

    ReadFn fn() {
        return [this](char* buf, size_t n) -> size_t {
            asked.push_back(n);
            const size_t piece = std::min({n, step, bytes.size() - pos});
            bytes.copy(buf, piece, pos);
            pos += piece;
            return piece;
        };
    }
};

TEST(BufferedReader, LinesStopAtTheLineFeedTheLimitOrTheEnd) {
    struct Case {
        std::string bytes;
        size_t limit;
        std::vector<std::string> lines;  // read until "" comes
    };
    const Case cases[] = {
        {"a\nbc\n", 10, {"a\n", "bc\n"}},
        {"a\r\nrest", 10, {"a\r\n", "rest"}},
        {"abcdefg\n", 3, {"abc", "def", "g\n"}},
        {"abc\n", 4, {"abc\n"}},
        {"abcd\n", 4, {"abcd", "\n"}},
        {"\n\n", 1, {"\n", "\n"}},
        {"", 5, {}},
    };
    for (const Case& c : cases) {
        for (size_t step : {1, 2, 3, 64}) {
            Stream s{c.bytes, step};
            BufferedReader in(s.fn(), 4);
            std::vector<std::string> got;
            for (std::string line = in.read_line(c.limit); !line.empty(); line = in.read_line(c.limit))
                got.push_back(line);
            EXPECT_EQ(got, c.lines) << c.bytes << " step " << step;
        }
    }
}

TEST(BufferedReader, BytesComeFromTheBufferFirstAndExactReadsTakeNoMore) {
    Stream s{"line\n0123456789tail", 8};
    BufferedReader in(s.fn(), 8);
    EXPECT_EQ(in.read_line(100), "line\n");
    EXPECT_EQ(in.read_some(100), "012") << "what the line read fetched, nothing more";
    EXPECT_EQ(in.read_exact(5), "34567");
    EXPECT_EQ(s.bytes.substr(s.pos), "89tail") << "nothing past the count is taken from the stream";

    Stream t{"0123456789", 100};
    BufferedReader exact(t.fn(), 64);
    EXPECT_EQ(exact.read_exact(4), "0123");
    EXPECT_EQ(t.asked, std::vector<size_t>{4}) << "nothing beyond the count is asked for";
    EXPECT_EQ(exact.read_exact(100), "456789") << "shorter only at the end of the stream";
    EXPECT_EQ(exact.read_some(1), "");
}

// Bytes into the caller's memory: what a line read left buffered comes first, then every read
// goes straight into the caller's memory with the caller's size, never through the buffer.
TEST(BufferedReader, ReadIntoTakesTheBufferFirstThenReadsStraightIn) {
    for (size_t step : {1, 3, 64}) {
        Stream s{"head\n0123456789abcdefghij", step};
        BufferedReader in(s.fn(), 8);
        ASSERT_EQ(in.read_line(16), "head\n");
        const size_t buffered_reads = s.asked.size();
        std::string got;
        char to[7];
        for (size_t n; (n = in.read_into(to, sizeof to)) > 0;)
            got.append(to, n);
        EXPECT_EQ(got, "0123456789abcdefghij") << "step " << step;
        for (size_t i = buffered_reads; i < s.asked.size(); ++i)
            EXPECT_EQ(s.asked[i], sizeof to) << "step " << step;
        EXPECT_EQ(in.read_into(to, sizeof to), 0u) << "the end stays the end";
    }
}

TEST(BufferedReader, AFailedReadPassesThroughAndKeepsWhatWasBuffered) {
    int calls = 0;
    BufferedReader in([&calls](char* buf, size_t) -> size_t {
        if (++calls == 2) throw std::runtime_error("reset");
        if (calls > 2) return 0;
        buf[0] = 'a';
        buf[1] = 'b';
        return 2;
    });
    EXPECT_THROW(in.read_line(10), std::runtime_error);
    EXPECT_EQ(in.read_line(10), "ab") << "the bytes before the failure, then the end";
    EXPECT_EQ(in.read_line(10), "");
}

}  // namespace
}  // namespace kestrelink
