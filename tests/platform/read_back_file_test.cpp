// Reading a job's file back: any place, fewer bytes only at the end, and only a job's own file
// gives back what was read.
#include "platform/read_back_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/disk_room.h"
#include "support/error_text.h"
#include "support/temp_dir.h"
#include "util/errors.h"

namespace kestrelink::platform {
namespace {

namespace fs = std::filesystem;
constexpr size_t MiB = size_t{1} << 20;

TEST(ReadBackFile, ReadsAnyPlaceAndOnlyAJobsOwnFileGivesBackWhatWasRead) {
    struct Case {
        const char* what;
        ReadBackFile::Use use;
        bool freed;
    } cases[] = {
        {"the job's own file", ReadBackFile::Use::give_back, true},
        {"any other file", ReadBackFile::Use::read, false},
    };
    std::string all(4 * MiB, '\0');
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<char>(i * 131 % 251);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        // Where the file system cannot free part of a file, the bytes go with the file instead.
        const bool freed = c.freed && test::frees_file_ranges(dir.path());
        test::write_file(dir / "job", all);
        ReadBackFile f = ReadBackFile::open(FilePlace::of_path((dir / "job").string()), c.use);
        EXPECT_EQ(f.size(), all.size());
        std::string buf(MiB, '\0');
        ASSERT_EQ(f.read_at(3 * MiB, buf.data(), MiB), MiB);
        EXPECT_TRUE(buf == all.substr(3 * MiB, MiB));

        f.give_back(3 * MiB);
        if (freed)
            EXPECT_LE(test::disk_room(dir / "job"), MiB + 64 * 1024) << "only what is still to be read keeps its room";
        else
            EXPECT_GE(test::disk_room(dir / "job"), all.size());
        EXPECT_EQ(fs::file_size(dir / "job"), all.size()) << "the file keeps its size either way";
        ASSERT_EQ(f.read_at(3 * MiB + 5, buf.data(), MiB), MiB - 5) << "fewer bytes only where the file ends";
        EXPECT_TRUE(buf.substr(0, MiB - 5) == all.substr(3 * MiB + 5));
        ASSERT_EQ(f.read_at(0, buf.data(), 10), 10u);
        EXPECT_EQ(buf.substr(0, 10), freed ? std::string(10, '\0') : all.substr(0, 10));
        EXPECT_EQ(f.read_at(all.size(), buf.data(), 10), 0u);
    }
}

TEST(ReadBackFile, AFileThatCannotBeReadBackNamesWhy) {
    test::TempDir dir;
    fs::create_directories(dir / "folder");
    struct Case {
        std::string path;
        std::string head, tail;  // of the error's text
    } cases[] = {
#ifdef _WIN32
        // Windows' own number and text.
        {(dir / "missing").string(), "[WinError 2] ", ": '" + (dir / "missing").string() + "'"},
#else
        {(dir / "missing").string(), "[Errno 2] No such file or directory", ": '" + (dir / "missing").string() + "'"},
#endif
        // Windows refuses a folder as "access denied": the reader is told what it is.
        {(dir / "folder").string(), "[Errno 21] Is a directory", ": '" + (dir / "folder").string() + "'"},
    };
    for (const auto& c : cases)
        for (auto use : {ReadBackFile::Use::read, ReadBackFile::Use::give_back}) {
            const std::string error =
                test::error_text<OsError>([&] { ReadBackFile::open(FilePlace::of_path(c.path), use); });
            EXPECT_TRUE(error.starts_with(c.head) && error.ends_with(c.tail)) << error;
        }
}

}  // namespace
}  // namespace kestrelink::platform
