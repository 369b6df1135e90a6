#include "util/zip_directory.h"

#include <cstddef>
#include <cstdint>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include <fmt/format.h>

namespace kestrelink {

namespace {

constexpr uint32_t END = 0x06054b50;
constexpr uint32_t LOCATOR64 = 0x07064b50;
constexpr uint32_t END64 = 0x06064b50;
constexpr uint32_t RECORD = 0x02014b50;
constexpr size_t END_SIZE = 22;
constexpr size_t LOCATOR64_SIZE = 20;
constexpr size_t END64_SIZE = 56;
constexpr size_t RECORD_SIZE = 46;
// The end record, its comment of up to 64 KB and the ZIP64 locator before it: where libzip
// looks for end records.
constexpr size_t TAIL = END_SIZE + 0xFFFF + LOCATOR64_SIZE;
// libzip reads the whole table of every end record it finds there; a real archive has one.
constexpr size_t END_RECORDS = 16;
// Records are read through a window of this size, so a table of short names costs a read per
// many records and one of long names a small read per record, never the names themselves.
constexpr size_t WINDOW = 4096;

uint64_t le(const unsigned char* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = n; i-- > 0;)
        v = v << 8 | p[i];
    return v;
}

std::string bytes_text(uint64_t n) {
    if (n % (uint64_t{1} << 20) == 0) return fmt::format("{} МБ", n >> 20);
    return fmt::format("{} байт", n);
}

class Measure {
public:
    Measure(std::FILE* f, const std::string& name, const ZipLimits& limits) : f_(f), name_(name), limits_(limits) {}

    // Up to `n` bytes at `at`; fewer at the end or on a failure.
    size_t read_some(uint64_t at, unsigned char* buf, size_t n) const {
        if (at > static_cast<uint64_t>(INT64_MAX) || ::fseeko(f_, static_cast<off_t>(at), SEEK_SET) != 0) return 0;
        return std::fread(buf, 1, n, f_);
    }

    bool read(uint64_t at, unsigned char* buf, size_t n) const { return read_some(at, buf, n) == n; }

    [[noreturn]] void refuse(std::string why) const { throw ZipTooLargeError(name_, std::move(why)); }

    // The table that one end record describes.
    void table(uint64_t count, uint64_t size, const std::set<uint64_t>& offsets) const {
        if (count > limits_.entries) refuse(fmt::format("больше {} файлов", limits_.entries));
        if (size > limits_.directory) refuse("оглавление больше " + bytes_text(limits_.directory));
        for (uint64_t offset : offsets)
            walk(count, offset);
    }

private:
    void walk(uint64_t count, uint64_t at) const {
        uint64_t names = 0, total = 0;
        std::vector<unsigned char> window(WINDOW);
        uint64_t window_at = 0, window_size = 0;
        for (uint64_t i = 0; i < count; ++i) {
            if (at < window_at || at + RECORD_SIZE > window_at + window_size) {
                window_at = at;
                window_size = read_some(at, window.data(), window.size());
                if (window_size < RECORD_SIZE) return;
            }
            const unsigned char* r = &window[at - window_at];
            if (le(r, 4) != RECORD) return;
            const uint64_t name = le(&r[28], 2);
            const uint64_t record = RECORD_SIZE + name + le(&r[30], 2) + le(&r[32], 2);
            names += name;
            total += record;
            if (names > limits_.names) refuse("имена файлов длиннее " + bytes_text(limits_.names) + " в сумме");
            if (total > limits_.directory) refuse("оглавление больше " + bytes_text(limits_.directory));
            at += record;
        }
    }

    std::FILE* f_;
    const std::string& name_;
    const ZipLimits& limits_;
};

}  // namespace

void measure_zip_directory(std::FILE* stream, const std::string& name, const ZipLimits& limits) {
    const Measure m(stream, name, limits);
    if (::fseeko(stream, 0, SEEK_END) != 0) return;
    const off_t end = ::ftello(stream);
    if (end < 0) return;
    const auto size = static_cast<uint64_t>(end);
    const uint64_t tail_at = size - std::min<uint64_t>(size, TAIL);
    std::vector<unsigned char> tail(size - tail_at);
    if (!m.read(tail_at, tail.data(), tail.size())) return;

    std::vector<size_t> ends;
    for (size_t p = 0; p + END_SIZE <= tail.size(); ++p)
        if (le(&tail[p], 4) == END) ends.push_back(p);
    if (ends.size() > END_RECORDS) m.refuse(fmt::format("больше {} оглавлений", END_RECORDS));

    for (size_t p : ends) {
        const unsigned char* e = &tail[p];
        uint64_t count = le(e + 10, 2), bytes = le(e + 12, 4);
        std::set<uint64_t> offsets;
        if (le(e + 16, 4) != 0xFFFFFFFF) offsets.insert(le(e + 16, 4));
        // A ZIP64 end record, when its locator stands right before: its numbers stand in for the
        // ones marked as too large and may stand beside the others, so then the larger of each
        // pair is judged and both tables are walked.
        std::array<unsigned char, END64_SIZE> e64;
        if (p >= LOCATOR64_SIZE && le(&tail[p - LOCATOR64_SIZE], 4) == LOCATOR64 &&
            m.read(le(&tail[p - LOCATOR64_SIZE + 8], 8), e64.data(), e64.size()) && le(e64.data(), 4) == END64) {
            count = count == 0xFFFF ? le(&e64[32], 8) : std::max(count, le(&e64[32], 8));
            bytes = bytes == 0xFFFFFFFF ? le(&e64[40], 8) : std::max(bytes, le(&e64[40], 8));
            offsets.insert(le(&e64[48], 8));
        }
        m.table(count, bytes, offsets);
    }
}

}  // namespace kestrelink
