// The job buffer: bytes in memory up to its limit, then in a temporary file that never outlives
// the hand-over.
#include "print/job_buffer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "support/temp_dir.h"

namespace kestrelink {
namespace {

size_t files_in(const std::filesystem::path& dir) {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

std::string bytes_of(const JobData& job) {
    std::string all, scratch;
    for (uint64_t at = 0; at < job.size();) {
        auto piece = job.piece(at, 7, scratch);
        all += piece;
        at += piece.size();
    }
    return all;
}

TEST(JobBuffer, KeepsSmallJobsInMemoryAndBigOnesInAFileUntilHandedOver) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        bool spilled;
    } cases[] = {
        {"up to the limit", {"0123456789", "abcdef"}, false},
        {"one byte beyond", {"0123456789", "abcdef", "!"}, true},
        {"one piece beyond", {std::string(40, 'x') + std::string("\0\xff", 2)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        JobBuffer buf((dir / "data").string(), 16);
        std::string all;
        for (const auto& p : c.pieces) {
            buf.append(p.data(), p.size());
            all += p;
        }
        EXPECT_EQ(buf.size(), all.size());
        EXPECT_EQ(buf.spilled(), c.spilled);
        if (c.spilled) {
            EXPECT_TRUE(std::filesystem::exists(buf.file_path()));
        }
        std::string got;
        buf.hand_over([&](const JobData& job) { got = bytes_of(job); });
        EXPECT_EQ(got, all);
        EXPECT_TRUE(buf.empty());
        EXPECT_FALSE(buf.spilled());
        if (c.spilled) {
            EXPECT_EQ(files_in(dir / "data"), 0u);
        }

        // The same buffer takes the next job from nothing.
        buf.append("next", 4);
        buf.hand_over([&](const JobData& job) { got = bytes_of(job); });
        EXPECT_EQ(got, "next");
    }
}

TEST(JobBuffer, TheFileGoesAlsoWhenTheHandOverFailsOrTheBufferIsDropped) {
    test::TempDir dir;
    {
        JobBuffer buf(dir.str(), 4);
        buf.append("0123456789", 10);
        ASSERT_EQ(files_in(dir.path()), 1u);
        EXPECT_THROW(buf.hand_over([](const JobData&) { throw std::runtime_error("печать не удалась"); }),
                     std::runtime_error);
        EXPECT_EQ(files_in(dir.path()), 0u);
        EXPECT_TRUE(buf.empty());
        buf.append("0123456789", 10);
        ASSERT_EQ(files_in(dir.path()), 1u);
    }
    EXPECT_EQ(files_in(dir.path()), 0u);
}

}  // namespace
}  // namespace kestrelink
