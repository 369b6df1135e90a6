// The job buffer: bytes in blocks of a shared pool while the pool has them, then in a temporary
// file that never outlives the hand-over; a job whose file fails is lost, never cut.
#include "print/job_buffer.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <filesystem>
#include <stdexcept>

#include "support/disk_room.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file_open.h"

namespace kestrelink {
namespace {

size_t files_in(const std::filesystem::path& dir) {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

std::string bytes_of(const JobData& job) {
    std::string all;
    for (uint64_t at = 0; at < job.size();) {
        auto piece = job.piece(at, 7);
        all += piece;
        at += piece.size();
    }
    return all;
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 37 % 256);
    return s;
}

TEST(JobBuffer, KeepsSmallJobsInMemoryAndBigOnesInAFileUntilHandedOver) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        bool spilled;
    } cases[] = {
        {"up to the budget", {"0123456789", "abcdef"}, false},
        {"one byte beyond", {"0123456789", "abcdef", "!"}, true},
        {"one piece beyond", {std::string(40, 'x') + std::string("\0\xff", 2)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        JobPool pool(16, 8);
        JobBuffer buf((dir / "data").string(), pool);
        std::string all;
        for (const auto& p : c.pieces) {
            buf.append(p.data(), p.size());
            all += p;
        }
        EXPECT_EQ(buf.size(), all.size());
        EXPECT_EQ(buf.spilled(), c.spilled);
        if (c.spilled) {
            EXPECT_TRUE(std::filesystem::exists(buf.file_path()));
            EXPECT_LE(pool.in_use(), 8u) << "a job in its file keeps one block at most";
        }
        std::string got;
        buf.hand_over([&](const JobData& job) { got = bytes_of(job); });
        EXPECT_EQ(got, all);
        EXPECT_TRUE(buf.empty());
        EXPECT_FALSE(buf.spilled());
        EXPECT_EQ(pool.in_use(), 0u);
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
    JobPool pool(4, 2);
    {
        JobBuffer buf(dir.str(), pool);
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
    EXPECT_EQ(pool.in_use(), 0u);
}

// The budget holds for all jobs together: while one job holds it, the next goes to its file;
// once the first is handed over, its blocks serve the next job.
TEST(JobBuffer, OneBudgetForAllJobsAndItsBlocksAreReused) {
    test::TempDir dir;
    JobPool pool(32, 8);
    JobBuffer first(dir.str(), pool), second(dir.str(), pool), third(dir.str(), pool);
    const std::string a = pattern(32), b = pattern(20);
    first.append(a.data(), a.size());
    second.append(b.data(), b.size());
    EXPECT_FALSE(first.spilled());
    EXPECT_TRUE(second.spilled()) << "a job that would pass the budget goes to its file";
    EXPECT_EQ(pool.in_use(), 32u) << "and takes no block beyond it";

    std::string got;
    first.hand_over([&](const JobData& job) { got = bytes_of(job); });
    EXPECT_EQ(got, a);
    third.append(b.data(), b.size());
    EXPECT_FALSE(third.spilled());
    EXPECT_EQ(pool.in_use(), 24u);
    for (JobBuffer* buf : {&second, &third}) {
        buf->hand_over([&](const JobData& job) { got = bytes_of(job); });
        EXPECT_EQ(got, b);
    }
    EXPECT_EQ(pool.in_use(), 0u);

    const char* seen;
    {
        JobBlock once = pool.take();
        seen = once.data();
    }
    EXPECT_EQ(pool.take().data(), seen) << "a block given back is the next one taken";
}

// However the spooler moves through a job (whole pieces, or the rest of a piece it took only in
// part), every piece holds exactly the job's bytes at that place: across the blocks of a job in
// memory (whole pieces), and read back a window at a time from its file (at most a window).
TEST(JobBuffer, EveryPieceIsTheJobsBytesAtItsPlace) {
    const std::string all = pattern(100);
    struct Case {
        const char* what;
        size_t budget;  // of a pool of 8-byte blocks
        bool in_file;
    } cases[] = {{"in memory", 128, false}, {"in a file", 8, true}, {"in a file without a block", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        JobPool pool(c.budget, 8);
        JobBlock holder = c.budget == 0 ? pool.take() : JobBlock();  // the pool's one block is out
        JobBuffer buf(dir.str(), pool);
        buf.append(all.data(), 30);
        buf.append(all.data() + 30, all.size() - 30);
        EXPECT_EQ(buf.spilled(), c.in_file);
        buf.hand_over([&](const JobData& job) {
            ASSERT_EQ(job.size(), all.size());
            for (uint64_t start : {0, 3, 7, 8, 9, 15, 63, 95, 99, 100})
                for (size_t n : {1, 5, 8, 9, 17, 64}) {
                    auto want = std::string_view(all).substr(start, n);
                    if (c.in_file) want = want.substr(0, 8);
                    ASSERT_EQ(job.piece(start, n), want) << start << "+" << n;
                }
        });
    }
}

// A job that cannot move to its file, or whose file fails on the way, is lost: nothing of it
// can be read, its memory and its file go at once, and the reason names the failure.
TEST(JobBuffer, AJobWhoseFileFailsIsLostNotCut) {
    struct Case {
        const char* what;
        bool folder_is_a_file;     // the file cannot be made
        uint64_t file_size_limit;  // the file stops growing here (0: no limit)
        const char* reason_has;
    } cases[] = {
#ifdef _WIN32  // Windows' own word for the file standing where the folder should be made
        {"no folder for the file", true, 0, "[WinError 183] "},
#else
        {"no folder for the file", true, 0, "[Errno 20]"},
#endif
#ifndef _WIN32  // Windows has no limit of a process's file size
        {"the file stops growing", false, 20, "[Errno 27]"},
#endif
    };
#ifndef _WIN32
    // A file past the size limit fails its write with EFBIG instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::write_file(dir / "file", "x");
        const std::string folder = c.folder_is_a_file ? (dir / "file" / "data").string() : (dir / "data").string();
        JobPool pool(16, 8);
        JobBuffer buf(folder, pool);
#ifndef _WIN32
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        if (c.file_size_limit) {
            rlimit small = old;
            small.rlim_cur = c.file_size_limit;
            setrlimit(RLIMIT_FSIZE, &small);
        }
#endif
        const std::string all = pattern(64);
        std::string reason;
        try {
            for (size_t at = 0; at < all.size(); at += 4)
                buf.append(all.data() + at, 4);
            ADD_FAILURE() << "no failure";
        } catch (const OsError& e) {
            reason = e.what();
        }
#ifndef _WIN32
        setrlimit(RLIMIT_FSIZE, &old);
#endif
        EXPECT_TRUE(buf.lost());
        EXPECT_NE(reason.find("задание не напечатано: не удалось сохранить его целиком — "), std::string::npos)
            << reason;
        EXPECT_NE(reason.find(c.reason_has), std::string::npos) << reason;
        EXPECT_EQ(pool.in_use(), 0u);
        EXPECT_EQ(files_in(c.folder_is_a_file ? dir.path() : dir / "data"), c.folder_is_a_file ? 1u : 0u);
        EXPECT_THROW(buf.append("more", 4), OsError) << "a lost job takes nothing more";

        const uint64_t size = buf.size();
        EXPECT_GE(size, 16u) << "what arrived before the failure is counted";
        bool handed = false;
        buf.hand_over([&](const JobData& job) {
            handed = true;
            EXPECT_EQ(job.lost_reason(), reason);
            EXPECT_EQ(job.size(), size);
            EXPECT_THROW(job.piece(0, 1), RuntimeError);
        });
        EXPECT_TRUE(handed);
        EXPECT_FALSE(buf.lost());
        buf.append("next", 4);  // the buffer is whole again for the next job
        EXPECT_EQ(buf.size(), 4u);
    }
}

// On its way to the spooler a job in its file gives back what the spooler has taken, so a big job
// never holds its room twice over (its file and the spooler's copy); the spooler still gets
// exactly the job's bytes, and a piece from before the ones it took is refused rather than read
// as the zeros left behind.
TEST(JobBuffer, AJobReadBackFromItsFileGivesBackWhatTheSpoolerTook) {
    constexpr size_t MiB = size_t{1} << 20;
    test::TempDir dir;
    JobPool pool(2 * MiB, MiB);
    JobBuffer buf(dir.str(), pool);
    const std::string all = pattern(8 * MiB);
    buf.append(all.data(), all.size());
    ASSERT_TRUE(buf.spilled());
    bool handed = false;
    buf.hand_over([&](const JobData& job) {
        handed = true;
        std::string got;
        for (uint64_t at = 0; at < job.size();) {
            const std::string_view piece = job.piece(at, 65536);
            if (at == 6 * MiB) {
                const std::filesystem::path file = path_from_utf8(buf.file_path());
                if (test::frees_file_ranges(dir.path())) {
                    EXPECT_LE(test::disk_room(file), 2 * MiB + 64 * 1024) << "the first 6 MiB were given back";
                }
                EXPECT_EQ(std::filesystem::file_size(file), all.size());
            }
            got += piece;
            at += piece.size();
        }
        EXPECT_TRUE(got == all);
        EXPECT_THROW(job.piece(0, 1), RuntimeError);
    });
    EXPECT_TRUE(handed);
    EXPECT_EQ(files_in(dir.path()), 0u);
}

// A finished job in its file holds neither a block nor a descriptor while it waits, and goes on
// should more bytes come after all.
TEST(JobBuffer, AFinishedJobInItsFileHoldsNoBlock) {
    test::TempDir dir;
    JobPool pool(8, 8);
    JobBuffer buf(dir.str(), pool);
    const std::string all = pattern(50);
    buf.append(all.data(), 20);
    ASSERT_TRUE(buf.spilled());
    buf.finish();
    EXPECT_EQ(pool.in_use(), 0u);
    buf.append(all.data() + 20, 30);
    std::string got;
    buf.hand_over([&](const JobData& job) { got = bytes_of(job); });
    EXPECT_EQ(got, all);
    EXPECT_EQ(files_in(dir.path()), 0u);
}

}  // namespace
}  // namespace kestrelink
