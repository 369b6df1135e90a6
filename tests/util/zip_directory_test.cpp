#include "util/zip_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include "support/temp_dir.h"
#include "util/file_open.h"
#endif

namespace kestrelink {
namespace {

std::string le(uint64_t v, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i, v >>= 8)
        out.push_back(static_cast<char>(v & 0xFF));
    return out;
}

// An archive's table of contents as a stream that is never held whole: `count` records with
// names of `name` bytes and extra fields of `extra` bytes, then the end records. Counts the
// bytes that are read from it.
class TableStream {
public:
    struct Shape {
        uint64_t count = 0;
        uint64_t name = 0;
        uint64_t extra = 0;
        std::optional<uint64_t> zip64_count{};  // a ZIP64 end record with this count
        std::optional<uint64_t> claimed{};      // the table's size that the end record tells
        size_t end_records = 1;                 // the further ones in the archive comment
    };

    explicit TableStream(const Shape& s) {
        record_ = RECORD_SIZE + s.name + s.extra;
        table_ = s.count * record_;
        const uint64_t count16 = s.zip64_count ? 0xFFFF : std::min<uint64_t>(s.count, 0xFFFF);
        if (s.zip64_count) {
            tail_ += "PK\x06\x06" + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 8) + le(*s.zip64_count, 8) +
                     le(*s.zip64_count, 8) + le(table_, 8) + le(0, 8);
            tail_ += "PK\x06\x07" + le(0, 4) + le(table_, 8) + le(1, 4);
        }
        // An end record, then a comment that may hold copies of it.
        const std::string end = "PK\x05\x06" + le(0, 4) + le(count16, 2) + le(count16, 2) +
                                le(s.claimed.value_or(std::min<uint64_t>(table_, 0xFFFFFFFF)), 4) + le(0, 4);
        const std::string more = [&] {
            std::string m;
            for (size_t i = 1; i < s.end_records; ++i)
                m += end + le(0, 2);
            return m;
        }();
        tail_ += end + le(more.size(), 2) + more;
        head_ = "PK\x01\x02" + std::string(24, '\0') + le(s.name, 2) + le(s.extra, 2) + std::string(14, '\0');
#ifdef _WIN32
        // No stream of one's own making here: the table is a file of the same size in which only
        // the fixed-size parts are written, the runs of names between them left as holes that
        // read as zeros. What is read from it is not counted.
        const std::string name = utf8_of(dir_.path() / "table.zip");
        {
            File out = open_file(name, OpenMode::write);
            for (uint64_t off = 0; off < table_; off += record_) {
                seek_file(out.get(), static_cast<long long>(off));
                std::fwrite(head_.data(), 1, head_.size(), out.get());
            }
            seek_file(out.get(), static_cast<long long>(table_));
            std::fwrite(tail_.data(), 1, tail_.size(), out.get());
        }
        f_ = open_file(name, OpenMode::read).release();
#else
        f_ = ::fopencookie(this, "rb", {read_fn, nullptr, seek_fn, nullptr});
#endif
    }
    TableStream(const TableStream&) = delete;
    TableStream& operator=(const TableStream&) = delete;
    ~TableStream() {
        std::fclose(f_);
    }

    std::FILE* get() const {
        return f_;
    }
    uint64_t size() const {
        return table_ + tail_.size();
    }
    std::optional<uint64_t> bytes_read() const {
#ifdef _WIN32
        return std::nullopt;
#else
        return read_;
#endif
    }

private:
    static constexpr uint64_t RECORD_SIZE = 46;

#ifndef _WIN32
    char at(uint64_t off) const {
        if (off >= table_) return tail_[off - table_];
        const uint64_t in = off % record_;
        return in < RECORD_SIZE ? head_[in] : 'a';
    }

    static ssize_t read_fn(void* self, char* buf, size_t n) {
        auto* t = static_cast<TableStream*>(self);
        size_t got = 0;
        for (; got < n && t->pos_ < t->size(); ++got, ++t->pos_)
            buf[got] = t->at(t->pos_);
        t->read_ += got;
        return static_cast<ssize_t>(got);
    }

    static int seek_fn(void* self, off64_t* off, int whence) {
        auto* t = static_cast<TableStream*>(self);
        const int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<int64_t>(t->pos_)
                                                  : static_cast<int64_t>(t->size());
        t->pos_ = static_cast<uint64_t>(base + *off);
        *off = static_cast<off64_t>(t->pos_);
        return 0;
    }
#endif

    uint64_t record_ = 0, table_ = 0, pos_ = 0, read_ = 0;
    std::string tail_, head_;
    std::FILE* f_ = nullptr;
#ifdef _WIN32
    test::TempDir dir_;
#endif
};

// The bounds hold whatever the table claims, and are judged from the fixed-size parts alone:
// a refused table of hundreds of megabytes costs less than a megabyte of reading.
TEST(ZipDirectory, TablesPastTheBoundsAreRefusedFromTheirFixedParts) {
    struct Case {
        std::string what;
        TableStream::Shape shape;
        std::string reason;  // "": within the bounds
    } cases[] = {
        {"4000 names of 65 KB (262 MB)", {.count = 4000, .name = 65'000}, "оглавление больше 8 МБ"},
        {"the same, its end record telling 1 KB",
         {.count = 4000, .name = 65'000, .claimed = 1000},
         "имена файлов длиннее 4 МБ в сумме"},
        {"names of 4 MB exactly", {.count = 128, .name = 32'768}, ""},
        {"names 128 bytes past 4 MB", {.count = 128, .name = 32'769}, "имена файлов длиннее 4 МБ в сумме"},
        {"20000 entries", {.count = 20'000, .name = 20}, ""},
        {"20001 entries", {.count = 20'001, .name = 20}, "больше 20000 файлов"},
        {"extra fields of 64 KB", {.count = 200, .name = 10, .extra = 65'000}, "оглавление больше 8 МБ"},
        {"a ZIP64 record tells the real count", {.count = 30, .name = 10, .zip64_count = 30}, ""},
        {"a ZIP64 record with a count past the bound",
         {.count = 30, .name = 10, .zip64_count = 50'000},
         "больше 20000 файлов"},
        {"16 end records", {.count = 3, .name = 10, .end_records = 16}, ""},
        {"17 end records", {.count = 3, .name = 10, .end_records = 17}, "больше 16 оглавлений"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableStream table(c.shape);
        if (c.reason.empty()) {
            EXPECT_NO_THROW(measure_zip_directory(table.get(), "пакет", ZipLimits{}));
            continue;
        }
        try {
            measure_zip_directory(table.get(), "пакет", ZipLimits{});
            ADD_FAILURE() << "no error";
        } catch (const ZipTooLargeError& e) {
            EXPECT_EQ(e.reason, c.reason);
            EXPECT_EQ(std::string(e.what()), "архив пакет слишком велик: " + c.reason);
        }
        // The end of the archive (64 KB at most) and a few kilobytes for each record walked, of
        // which there are 130 at most here.
        if (table.bytes_read()) EXPECT_LT(*table.bytes_read(), 2'000'000u) << "of " << table.size();
    }
}

// Whatever cannot be measured is left to the ZIP reader, which fails at the same place.
TEST(ZipDirectory, WhatIsNoTableIsLeftAlone) {
    for (const std::string& bytes :
         {std::string(), std::string("not an archive"), std::string("PK\x05\x06", 4),
          "PK\x05\x06" + le(0, 4) + le(5, 2) + le(5, 2) + le(9999, 4) + le(70000, 4) + le(0, 2)}) {
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        EXPECT_NO_THROW(measure_zip_directory(f, "пакет", ZipLimits{})) << bytes.size();
        std::fclose(f);
    }
}

}  // namespace
}  // namespace kestrelink
