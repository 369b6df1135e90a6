/*
 * Checks that replace_file moves a finished file onto a name in one step, whoever has the old file
 * open, and that a failure leaves both names as they were. The tests write the old and the new
 * bytes with put, call replace_file, then read back through fresh handles and list the folder.
 * replace_file reports failure by returning false with errno set; write_file_atomic, tested last,
 * throws OsError instead and has to clear away its own temporary.
 */
#include "util/file_replace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Far more than a stream buffers, so that a reader's later reads reach the file itself.
std::string old_bytes() {
    std::string out;
    // The size is checked before each line, so the text ends on a whole line, at or slightly past
    // 300,000 bytes. The numbers make the lines differ, so a lost or moved piece would show.
    for (int i = 0; out.size() < 300'000; ++i)
        out += "строка " + std::to_string(i) + "\r\n";
    return out;
}
const std::string OLD = old_bytes();
const std::string NEW = "{\r\n \"scan_extra\": \"бух-пк\"\r\n}";

// Reads from the stream's current position and leaves it open; the caller still owns it.
std::string rest_of(std::FILE* f) {
    std::string out;
    char buf[4096];
    while (const size_t n = std::fread(buf, 1, sizeof buf, f))
        out.append(buf, n);
    return out;
}

// Opens the name anew, so it sees the file the name leads to now, not one that an older handle
// holds.
std::string read_whole(const std::string& path) {
    const File f = open_file(path, OpenMode::read);
    return rest_of(f.get());
}

void put(const std::string& path, const std::string& bytes) {
    File f = open_file(path, OpenMode::write);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f.get()), bytes.size());
    ASSERT_EQ(std::fclose(f.release()), 0);
}

class ReplaceFile : public ::testing::Test {
protected:
    // Lists the top level alone: files inside a folder that stands at the target's name do not
    // appear.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(tmp.path()))
            out.insert(utf8_of(e.path().filename()));
        return out;
    }

    TempDir tmp;
    std::string target = tmp.str() + "/окно.json";
    // Stands in the same folder as the target, so the move stays within one file system.
    std::string source = tmp.str() + "/окно.json.5f3a.tmp";
};

TEST_F(ReplaceFile, TheNewFileTakesTheNameWhoeverHoldsTheOldOne) {
    struct Case {
        const char* what;
        bool target_exists;
        std::optional<OpenMode> held;  // how another handle has the old file open meanwhile
    };
    const Case cases[] = {
        {"onto a missing target", false, std::nullopt},
        {"onto a file nobody has open", true, std::nullopt},
        {"onto a file another handle reads", true, OpenMode::read},
        {"onto a file open for appending", true, OpenMode::append},
        {"onto a file open for writing", true, OpenMode::write},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the file the previous case left. The source needs no clearing, as a successful
        // replacement has taken it away.
        fs::remove(path_from_utf8(target));
        if (c.target_exists) put(target, OLD);
        put(source, NEW);
        File held;
        std::string read_before;
        // Opened after the old bytes are written and before the replacement, so it holds the old
        // file. OpenMode::write empties that file, which is why the old bytes are compared for the
        // reader only.
        if (c.held) held = open_file(target, *c.held);
        if (c.held == OpenMode::read) {
            // Takes 1,000 bytes before the replacement; the rest, over 299,000, is read after it,
            // and the two parts together must equal OLD.
            read_before.resize(1000);
            ASSERT_EQ(std::fread(read_before.data(), 1, read_before.size(), held.get()), read_before.size());
        }

        errno = 0;
        ASSERT_TRUE(replace_file(source, target)) << "errno " << errno;
        EXPECT_EQ(read_whole(target), NEW);
        EXPECT_FALSE(fs::exists(path_from_utf8(source)));
        if (c.held == OpenMode::read) {
            // Compared inside EXPECT_TRUE, so a failure does not print two strings of 300,000
            // bytes.
            EXPECT_TRUE(read_before + rest_of(held.get()) == OLD) << "the reader lost the old bytes";
        } else if (c.held) {
            // Writes through the old handle go on into the old file, never into the new one.
            ASSERT_EQ(std::fwrite("+tail", 1, 5, held.get()), 5u);
            // Pushes the bytes out of the buffer now, so that the read below would see them if
            // they had gone to the new file.
            ASSERT_EQ(std::fflush(held.get()), 0);
            EXPECT_EQ(read_whole(target), NEW);
        }
        held.reset();
        // Nothing is left beside it, the old file included, once its last handle has gone.
        EXPECT_EQ(names(), std::set<std::string>{"окно.json"});
    }
}

TEST_F(ReplaceFile, AFailedReplacementLeavesBothNamesAsTheyWere) {
    struct Case {
        const char* what;
        bool source_exists;
        std::string target;     // below the temporary folder
        bool target_is_folder;  // with a file inside; else a file with the old bytes, when its folder exists
        // Any one of these errno values is accepted, since the error for a folder in the way
        // depends on the system.
        std::set<int> codes;
    };
    const Case cases[] = {
        {"the source is missing", false, "окно.json", false, {ENOENT}},
        {"the target is a folder", true, "окно.json", true, {EISDIR, EACCES}},
        {"the target's folder is missing", true, "нет/окно.json", false, {ENOENT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have left a folder with a file in it, which a plain remove would
        // refuse. The source is cleared too, because a failed replacement keeps it.
        fs::remove_all(path_from_utf8(target));
        fs::remove(path_from_utf8(source));
        const std::string to = tmp.str() + "/" + c.target;
        if (c.source_exists) put(source, NEW);
        if (c.target_is_folder) {
            fs::create_directory(path_from_utf8(to));
            put(to + "/внутри.txt", OLD);
        } else if (fs::exists(path_from_utf8(to).parent_path())) {
            put(to, OLD);
        }

        // Cleared so that a value left by the setup cannot pass for the one replace_file sets.
        errno = 0;
        EXPECT_FALSE(replace_file(source, to));
        EXPECT_TRUE(c.codes.contains(errno)) << "errno " << errno;
        if (c.source_exists) {
            EXPECT_EQ(read_whole(source), NEW);
        }
        if (c.target_is_folder) {
            EXPECT_EQ(read_whole(to + "/внутри.txt"), OLD);
        } else if (fs::exists(path_from_utf8(to).parent_path())) {
            EXPECT_EQ(read_whole(to), OLD);
        } else {
            // The failed call must not have made the missing folder on its way.
            EXPECT_FALSE(fs::exists(path_from_utf8(to).parent_path()));
        }
    }
}

TEST_F(ReplaceFile, AFailedWholeFileWriteKeepsTheTargetAndLeavesNoTemporary) {
    // A folder that is not empty cannot be replaced by a file, so the write has to fail however
    // far it got with the new bytes.
    fs::create_directory(path_from_utf8(target));
    put(target + "/внутри.txt", OLD);
    try {
        write_file_atomic(target, NEW);
        ADD_FAILURE() << "a file took the place of a folder";
    } catch (const OsError& e) {
        EXPECT_NE(std::string(e.what()).find("окно.json"), std::string::npos) << e.what();
    }
    // The folder is the sole entry, so no temporary was left beside it.
    EXPECT_EQ(names(), std::set<std::string>{"окно.json"});
    EXPECT_EQ(read_whole(target + "/внутри.txt"), OLD);
}

}  // namespace
}  // namespace kestrelink
