/*
 * Exercises the whole-file helpers (atomic replace, read, create under a fresh name, append, tail)
 * against real files. Each test builds its own TempDir, puts known bytes there, calls one helper
 * and compares exact bytes, error codes or the folder's list of names. Failures are provoked
 * through the file system itself: a lowered size limit, a folder in the way, a missing parent. The
 * limit belongs to the process, so it is held only around the write that must fail.
 */
#include "support/where_tests_run.h"
#ifndef _WIN32

#include "util/file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "support/temp_dir.h"
#include "util/errors.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using test::names_in;
using test::TempDir;

// Files of this process cannot grow past `bytes` while it lives: a write beyond fails with
// EFBIG, as on a full disk, instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // The signal's default action ends the process, so it is ignored before the limit drops;
        // only then does write() return EFBIG.
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard limit stays as saved, which lets an
        // unprivileged process raise the soft one again in the destructor.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // Undone in reverse order: the signal stays ignored until the limit is back.
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(WriteFileAtomic, ReplacesTheFileAndLeavesNothingBeside) {
    TempDir dir;
    const std::string path = (dir / "config.json").string();
    write_file_atomic(path, "first");
    write_file_atomic(path, "second, longer");
    EXPECT_EQ(read_file(path), "second, longer");
    // Empty content after 14 bytes shows that no tail of the longer text survives.
    write_file_atomic(path, "");
    EXPECT_EQ(read_file(path), "");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"config.json"});
}

TEST(WriteFileAtomic, AFailedWriteLeavesTheOldFileWholeAndNoTemporary) {
    TempDir dir;
    const std::string path = (dir / "config.json").string();
    const std::string old_bytes(3000, 'o');
    struct Case {
        const char* what;
        std::function<void()> write;  // fails
    };
    const Case cases[] = {
        {"the disk fills up during the write",
         [&] {
             // 4096 lies between the 3000 old bytes and the 100,000 new ones, so the failure comes
             // after part of the new content was accepted. The limit ends with this lambda, before
             // the checks run.
             FileSizeLimit limit(4096);
             write_file_atomic(path, std::string(100'000, 'n'));
         }},
        {"the target is a folder that cannot be replaced",
         [&] { write_file_atomic((dir / "folder").string(), "new"); }},
        {"the named temporary cannot be created",
         [&] { write_file_atomic(path, "new", {.temporary = (dir / "folder").string()}); }},
    };
    // The lambdas only run in the loop below, so the folder is there in time. Its content makes a
    // lost or replaced folder visible.
    fs::create_directories(dir / "folder" / "inside");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(path, old_bytes);
        EXPECT_THROW(c.write(), OsError);
        EXPECT_EQ(read_file(path), old_bytes);
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"config.json", "folder"}));
        EXPECT_TRUE(fs::is_directory(dir / "folder" / "inside"));
    }
}

TEST(ReadFile, BytesOrAnOsErrorWithTheNumber) {
    TempDir dir;
    // The explicit length keeps the bytes after the NUL; without it the string would end at "a".
    const std::string bytes("a\0\xff\r\n", 5);
    test::write_file(dir / "data", bytes);
    EXPECT_EQ(read_file((dir / "data").string()), bytes);
    struct Case {
        std::string path;
        int code;
    };
    // Linux lets a folder be opened for reading and reports EISDIR from read(), so an error can
    // come after a successful open.
    const Case cases[] = {{(dir / "missing").string(), ENOENT}, {dir.str(), EISDIR}};
    for (const Case& c : cases) {
        try {
            read_file(c.path);
            ADD_FAILURE() << c.path;
        } catch (const OsError& e) {
            EXPECT_EQ(e.code, c.code) << c.path;
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        }
    }
}

// Each call makes a file of its own with a fresh name; a missing folder is an error.
TEST(WriteNewFile, EachCallMakesANewFileWithItsBytes) {
    TempDir dir;
    const std::string prefix = (dir / "kl-job-").string();
    const std::string a = write_new_file(prefix, ".json", "{\"title\": \"Кухня\"}");
    const std::string b = write_new_file(prefix, ".json", "");
    EXPECT_NE(a, b);
    for (const std::string& p : {a, b}) {
        // Stops the test before the substr below, whose offsets hold only with both ends in place;
        // 5 is the length of ".json".
        ASSERT_TRUE(p.starts_with(prefix) && p.ends_with(".json")) << p;
        const std::string unique = p.substr(prefix.size(), p.size() - prefix.size() - 5);
        EXPECT_EQ(unique.size(), 12u) << p;
        EXPECT_EQ(unique.find_first_not_of("0123456789abcdef"), std::string::npos) << p;
    }
    EXPECT_EQ(read_file(a), "{\"title\": \"Кухня\"}");
    EXPECT_EQ(read_file(b), "");
    EXPECT_THROW(write_new_file((dir / "no" / "kl-job-").string(), ".json", "x"), OsError);
}

TEST(AppendFile, CreatesThenAppends) {
    TempDir dir;
    const std::string path = (dir / "journal").string();
    append_file(path, "one\r\n");
    append_file(path, "two\r\n");
    EXPECT_EQ(read_file(path), "one\r\ntwo\r\n");
    EXPECT_THROW(append_file((dir / "no" / "journal").string(), "x"), OsError);
}

TEST(TailFile, LastLinesWithAndWithoutAFinalLineEnd) {
    TempDir dir;
    // The tail reads 300 bytes per line asked for: of 900, "\nB\nC" takes 4, leaving 896 letters.
    const std::string big = std::string(5'000'000, 'a') + "\nB\nC";
    const std::string ya = "я";
    std::string cyrillic;
    // 2000 bytes of letters. Two lines read 600 bytes: 3 for "\nzz" and 597 for letters, which is
    // 298 whole ones and a stray second byte that becomes U+FFFD.
    for (int i = 0; i < 1000; ++i)
        cyrillic += ya;
    struct Case {
        std::string content;
        long long lines;
        std::string want;
    };
    // Answers join lines with "\n" and carry no final one. LLONG_MAX would overflow if multiplied
    // by the bytes per line.
    const Case cases[] = {
        {"a\r\nb\r\nc\r\n", 2, "b\nc"},
        {"a\nb\nc\n", 2, "b\nc"},
        {"a\nb\nc", 2, "b\nc"},
        {"a\nb\n", 5, "a\nb"},
        {"a\x0b"
         "b\x0c"
         "c\r"
         "d\xe2\x80\xa8"
         "e\xc2\x85"
         "f",
         10, "a\nb\nc\nd\ne\nf"},
        {"ok\n\xff\xfe было\n", 1, "\xef\xbf\xbd\xef\xbf\xbd было"},
        {"a\nb\n", 0, ""},
        {"a\nb\n", -3, ""},
        {"a\nb\n", LLONG_MAX, "a\nb"},
        {"", 5, ""},
        // 900 bytes are read for three lines: the first one comes back cut, not 5 MB long.
        {big, 3, std::string(896, 'a') + "\nB\nC"},
        // The range starts inside a two-byte letter.
        {cyrillic + "\nzz", 2, "\xef\xbf\xbd" + cyrillic.substr(0, 298 * 2) + "\nzz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 40) + " / " + std::to_string(c.lines));
        test::write_file(dir / "log.txt", c.content);
        EXPECT_EQ(tail_file((dir / "log.txt").string(), c.lines), c.want);
    }
    // Unlike read_file, which throws for both, the tail answers with nothing.
    EXPECT_EQ(tail_file((dir / "missing.txt").string(), 10), "");
    EXPECT_EQ(tail_file(dir.str(), 10), "");  // a folder
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(UtilFile, "resource limits and signals of POSIX")
#endif
