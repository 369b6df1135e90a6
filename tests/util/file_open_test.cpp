/*
 * Checks that UTF-8 names and raw bytes come through open_file, open_utf8, the folder listing and
 * replace_file unchanged. The fixture makes a folder with a Cyrillic name for each test; put and
 * get write and read whole files in it through open_file, and listed turns the names found there
 * back into UTF-8. open_file reports failure by throwing OsError with an errno value and the path,
 * open_utf8 by a null result and errno.
 */
#include "util/file_open.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file_replace.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Every name is created, read, listed and renamed through the UTF-8 open functions only; a
// narrow open on Windows would have made some other name of each.
struct Case {
    std::string name;
    std::string bytes;
};
// The contents would show any text translation: a CR LF pair, and a zero byte followed by 0xff.
// The length 6 is given because a string built from the bare literal would stop at the zero, after
// 4 bytes.
const Case CASES[] = {
    {"драйверы", "пакет\r\n"},
    {"окно.json", R"({"scan_extra": "10.0.0.0/24"})"},
    {"Кухня «HP».prn", std::string("%!PS\0\xff", 6)},
};
const std::string FOLDER = "обновления";

// An ASSERT that fails here returns from put alone, so the calling test runs on.
void put(const std::string& path, OpenMode mode, const std::string& bytes) {
    File f = open_file(path, mode);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f.get()), bytes.size());
    // release gives up ownership first, so the stream is closed once, and the result of the last
    // flush is checked.
    ASSERT_EQ(std::fclose(f.release()), 0);
}

std::string get(const std::string& path) {
    File f = open_file(path, OpenMode::read);
    std::string out;
    char buf[256];
    // fread gives 0 on an error as well as at the end, so a failed read shows up as missing bytes
    // in the caller's comparison.
    while (const size_t n = std::fread(buf, 1, sizeof buf, f.get()))
        out.append(buf, n);
    return out;
}

std::set<std::string> listed(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(path_from_utf8(folder)))
        names.insert(utf8_of(e.path().filename()));
    return names;
}

class FileOpen : public ::testing::Test {
protected:
    TempDir tmp;
    // Must stay below tmp: members are initialised in order of declaration, and this one uses
    // tmp's path.
    std::string folder = utf8_of(tmp.path()) + "/" + FOLDER;
    void SetUp() override { fs::create_directory(path_from_utf8(folder)); }
};

TEST_F(FileOpen, NamesSurviveEveryOpenAndTheListing) {
    std::set<std::string> expected;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/" + c.name;
        put(path, OpenMode::create_new, c.bytes);
        EXPECT_EQ(get(path), c.bytes);
        put(path, OpenMode::append, "+");
        EXPECT_EQ(get(path), c.bytes + "+");
        // This write has to empty the file, or the appended "+" would still be there: "пакет\r\n+"
        // goes back to "пакет\r\n".
        put(path, OpenMode::write, c.bytes);
        EXPECT_EQ(get(path), c.bytes);
        expected.insert(c.name);
    }
    EXPECT_EQ(listed(folder), expected);
    // A folder name converted wrongly would appear here as a second entry.
    EXPECT_EQ(listed(utf8_of(tmp.path())), std::set<std::string>{FOLDER});
}

TEST_F(FileOpen, ExclusiveCreationRefusesAnExistingNameAndKeepsItsBytes) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/" + c.name;
        put(path, OpenMode::create_new, c.bytes);
        try {
            open_file(path, OpenMode::create_new);
            ADD_FAILURE() << "an existing file was opened again";
        } catch (const OsError& e) {
            EXPECT_EQ(e.code, EEXIST);
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        }
        // Shows that the refused call did not empty the file before it failed.
        EXPECT_EQ(get(path), c.bytes);
    }
    // A folder under the name is refused as well, and stays a folder.
    EXPECT_THROW(open_file(folder, OpenMode::create_new), OsError);
    EXPECT_TRUE(fs::is_directory(path_from_utf8(folder)));
}

TEST_F(FileOpen, RenamedFilesKeepTheirNamesAndBytes) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string from = folder + "/" + c.name;
        const std::string to = folder + "/копия " + c.name;
        put(from, OpenMode::create_new, c.bytes);
        ASSERT_TRUE(replace_file(from, to));
        EXPECT_EQ(get(to), c.bytes);
        EXPECT_FALSE(fs::exists(path_from_utf8(from)));
        EXPECT_EQ(utf8_of(path_from_utf8(to).filename()), "копия " + c.name);
    }
}

TEST_F(FileOpen, EveryAppendGoesToTheEndWhoeverElseAppends) {
    const std::string path = folder + "/" + CASES[0].name;
    put(path, OpenMode::create_new, "начало;");
    // Both handles are open before either writes, so one that kept its own position from opening
    // would overwrite the other's records.
    const File first = open_file(path, OpenMode::append), second = open_file(path, OpenMode::append);
    std::string expected = "начало;";
    for (int i = 0; i < 3; ++i) {
        for (std::FILE* f : {first.get(), second.get()}) {
            const std::string bytes = (f == first.get() ? "первый " : "второй ") + std::to_string(i) + ";";
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
            // Without a flush for each record, the bytes would wait in two separate buffers and
            // reach the file out of turn. After i = 0 it holds "начало;первый 0;второй 0;".
            ASSERT_EQ(std::fflush(f), 0);
            expected += bytes;
        }
    }
    EXPECT_EQ(get(path), expected);
}

TEST_F(FileOpen, MissingFilesAreErrorsNamingThePath) {
    // The folder "нет" is not made, so the modes that create files fail with ENOENT too.
    const std::string missing = folder + "/нет/" + CASES[0].name;
    for (const OpenMode mode : {OpenMode::read, OpenMode::write, OpenMode::append, OpenMode::create_new}) {
        try {
            open_file(missing, mode);
            ADD_FAILURE() << "a file in a missing folder was opened";
        } catch (const OsError& e) {
            EXPECT_EQ(e.code, ENOENT);
            EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
        }
    }
    // Here the folder exists and just the file is missing, since this test creates none.
    EXPECT_EQ(open_utf8(folder + "/" + CASES[1].name, OpenMode::read), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace kestrelink
