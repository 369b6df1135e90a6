/*
 * Builds archives with write_zip, reads them back with ZipReader, and checks which error comes out
 * when a source file, an archive or a limit stands in the way. Name and content pairs become files
 * under src, their ZipInput list goes into write_zip, and the result is examined from three sides:
 * the unzip tools, a raw scan of the central directory, and ZipReader itself. Tests that touch
 * files work in a temporary folder of their own, so their order does not matter. The archive lies
 * beside src there, and counting the folder's entries shows whether a half-made file was left.
 */
#include "util/zip.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/blocked_file.h"
#include "support/system_said.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file_open.h"
#include "util/time_text.h"
#include "util/zip_system.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

using test::Said;

// The number with which the system's words of a failure begin: "[WinError N] " or "[Errno N] ".
std::string head_of(const Said& s) {
    const std::string said = test::said_text(s);
    // The closing bracket and the space after it are kept: "[Errno 21] " is 11 characters, with
    // "]" at index 9. The system's wording after it may vary and is not compared.
    return said.substr(0, said.find("] ") + 2);
}

// A driver file that cannot be read while its package is built: held without sharing by another
// program on Windows (a folder in its place on Linux), or removed after the folder was listed.
// The error names that file, in the system's words, and the archive is neither made nor changed.
TEST(ZipWriteFailures, AFileThatCannotBeReadIsNamedAndTheArchiveStaysAsItWas) {
#ifdef _WIN32
    // The Windows number comes first and the errno value second; e.code is compared with the
    // second on both systems.
    const Said held = {ERROR_SHARING_VIOLATION, EACCES}, gone = {ERROR_FILE_NOT_FOUND, ENOENT};
#else
    // Linux opens a folder for reading without complaint and refuses only the read, with EISDIR,
    // so this case fails one step later than the missing file, which cannot be opened at all.
    const Said held = {0, EISDIR}, gone = {0, ENOENT};
#endif
    struct Case {
        const char* what;
        bool blocked;  // else: missing
        Said said;
    };
    const Case cases[] = {
        {"held by another program", true, held},
        {"removed after the listing", false, gone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path src = dir / "src", dll = src / "amd64" / path_from_utf8("драйвер.dll");
        // One readable file goes before the bad one and one after it, so the failure falls in the
        // middle of the list.
        write_file(src / "a.inf", "[Version]");
        write_file(src / "z.cat", "catalog");
        write_file(dir / "пакет.zip", "the package built before");
        // Only the parent folder is made. With it missing too, Windows would report a path not
        // found, which is another number than ERROR_FILE_NOT_FOUND.
        fs::create_directories(dll.parent_path());
        // Declared after dir and so destroyed before it: the block lasts through write_zip and the
        // checks, and ends before the folder goes.
        std::unique_ptr<test::BlockedFile> blocker;
        if (c.blocked) blocker = std::make_unique<test::BlockedFile>(dll);
        const std::string file = utf8_of(dll);
        const std::vector<ZipInput> files = {
            {"a.inf", utf8_of(src / "a.inf")}, {"amd64/драйвер.dll", file}, {"z.cat", utf8_of(src / "z.cat")}};
        try {
            write_zip(utf8_of(dir / "пакет.zip"), files, "Драйвер");
            ADD_FAILURE() << "no failure";
        } catch (const OsError& e) {
            const std::string what = e.what();
            // rfind with position 0 can match only at the very start, so this asks whether the
            // message begins with the head.
            EXPECT_EQ(what.rfind(head_of(c.said), 0), 0u) << what;
            EXPECT_TRUE(what.ends_with(": '" + file + "'")) << what;
            // The C library says "Unknown error" for a number outside its own table, as it would
            // for a libzip number such as 10032 passed on untranslated.
            EXPECT_EQ(what.find("Unknown error"), std::string::npos) << what;
            EXPECT_EQ(e.code, c.said.code);
        }
        EXPECT_EQ(read_file(dir / "пакет.zip"), "the package built before");
        // The two are src and the old archive. The iterator does not descend, so the files within
        // src do not count, while a temporary beside the archive would make three.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
            << "nothing half-made is left beside it";
    }
}

// libzip's Windows file layer says Windows' numbers in its own (10000 + the number; a few as errno
// values); what it reports of the archive it writes is said again in Windows' numbers and words.
TEST(ZipWriteFailures, LibzipsSystemNumbersAreSaidInTheSystemsOwn) {
    struct Case {
        int libzip_says;
        Said said;
    };
#ifdef _WIN32
    // Both directions are covered: 10032 must come back as Windows' 32 with errno EACCES, and a
    // bare ENOSPC must gain ERROR_DISK_FULL.
    const Case cases[] = {
        {10000 + ERROR_SHARING_VIOLATION, {ERROR_SHARING_VIOLATION, EACCES}},
        {10000 + ERROR_LOCK_VIOLATION, {ERROR_LOCK_VIOLATION, EACCES}},
        {ENOSPC, {ERROR_DISK_FULL, ENOSPC}},
        {EACCES, {ERROR_ACCESS_DENIED, EACCES}},
    };
#else
    // Here libzip's number is already an errno value, so code stays the same and windows_code is
    // expected to be 0.
    const Case cases[] = {
        {ENOSPC, {0, ENOSPC}},
        {EACCES, {0, EACCES}},
    };
#endif
    for (const Case& c : cases) {
        const OsError e = zip_system_error(c.libzip_says, "C:\\драйверы\\пакет.zip");
        const std::string what = e.what();
        EXPECT_EQ(what.rfind(head_of(c.said), 0), 0u) << what;
        EXPECT_TRUE(what.ends_with(": 'C:\\драйверы\\пакет.zip'")) << what;
        EXPECT_EQ(e.code, c.said.code) << what;
        EXPECT_EQ(e.windows_code, static_cast<uint32_t>(c.said.windows_code)) << what;
    }
}

}  // namespace
}  // namespace kestrelink

// The rest reads the archives with the unzip tools and sets POSIX file times.
#ifndef _WIN32

namespace kestrelink {
namespace {

// Output and exit status of a shell command (paths come from TempDir and hold no quotes).
std::pair<std::string, int> shell(const std::string& command) {
    std::string out;
    // popen hands over standard output alone; the redirection adds the tool's complaints to the
    // text that failed checks print. In a pipeline it applies to the last command, whose exit
    // status is also the one returned.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return {"", -1};
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = pclose(p);
    // A command ended by a signal has no exit status; -1 keeps it from passing for success.
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// ZIP's basic time fields hold wall-clock time without a zone, so times given as local ones yield
// the same zipinfo text in whatever zone the tests run.
std::time_t local(int y, int mo, int d, int h, int mi, int s) {
    return std::chrono::system_clock::to_time_t(local_wall_time(y, mo, d, h, mi, s));
}

// file_clock may count from another epoch than system_clock, so the time is converted rather than
// its number reused.
void set_mtime(const fs::path& p, std::time_t t) {
    fs::last_write_time(p, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t)));
}

// General-purpose flags of every central directory record, by stored name.
std::map<std::string, unsigned> central_flags(const std::string& zip) {
    // Names are the keys, so two records with one name would leave a single entry, and a caller
    // comparing the size with the number of files would notice.
    std::map<std::string, unsigned> flags;
    // The search runs over the whole archive, not just its directory, so the test's data must not
    // contain this signature.
    for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
        auto u16 = [&](size_t off) {
            // Without the cast to unsigned char, a byte of 0x80 or more could be sign-extended and
            // spoil the upper bits. The low byte comes first: 00 08 gives 0x800.
            return static_cast<unsigned>(static_cast<unsigned char>(zip[at + off])) |
                   static_cast<unsigned>(static_cast<unsigned char>(zip[at + off + 1])) << 8;
        };
        // A record has 46 fixed bytes and then the name, whose length stands at offset 28; the
        // flags stand at offset 8.
        flags[zip.substr(at + 46, u16(28))] = u16(8);
    }
    return flags;
}

class ZipTest : public ::testing::Test {
protected:
    TempDir dir;
    // Built from dir, which therefore has to be declared above it.
    std::string zip = (dir / "out.zip").string();

    std::vector<ZipInput> make_files(const std::vector<std::pair<std::string, std::string>>& named) {
        std::vector<ZipInput> files;
        for (const auto& [name, content] : named) {
            fs::path p = dir / "src" / name;
            write_file(p, content);
            files.push_back({name, p.string()});
        }
        return files;
    }
};

TEST_F(ZipTest, WritesEveryFileUnderItsNameDeflatedWithUtf8Flag) {
    std::vector<std::pair<std::string, std::string>> named = {
        {"драйвер.inf", std::string(5000, 'x')},
        {"amd64/драйвер.dll", "dll bytes"},
        {"amd64/Русский язык/справка.txt", "текст"},
        {"plain.cat", ""},
    };
    write_zip(zip, make_files(named), "Драйвер «1»");

    auto [tested, rc] = shell("unzip -t '" + zip + "'");
    EXPECT_EQ(rc, 0) << tested;
    auto [listing, rc2] = shell("zipinfo '" + zip + "'");
    EXPECT_EQ(rc2, 0) << listing;
    for (const auto& [name, content] : named)
        EXPECT_NE(listing.find(name), std::string::npos) << name;
    // The count includes the empty plain.cat: it too must be marked as deflated, not stored. The
    // newline is grep's own.
    EXPECT_EQ(shell("zipinfo -s '" + zip + "' | grep -c ' def'").first, "4\n") << listing;

    std::map<std::string, unsigned> flags = central_flags(read_file(zip));
    ASSERT_EQ(flags.size(), named.size());
    for (const auto& [name, f] : flags) {
        bool ascii = name == "plain.cat";
        // 0x800 is the flag for a UTF-8 name. It must be absent from the pure ASCII name as well
        // as present on the others.
        EXPECT_EQ((f & 0x800) != 0, !ascii) << name;
    }

    ZipReader reader(zip);
    EXPECT_EQ(reader.comment(), "Драйвер «1»");
    ASSERT_EQ(reader.entries().size(), named.size());
    // One index serves all three lists, so this also checks that entries keep the order of the
    // input.
    for (size_t i = 0; i < named.size(); ++i) {
        EXPECT_EQ(reader.entries()[i].name, named[i].first);
        EXPECT_EQ(reader.read(i), named[i].second);
    }
    // Neither x nor x/a exists yet, so extract has to make the folders on the way.
    reader.extract(2, (dir / "x" / "a" / "b.txt").string());
    EXPECT_EQ(read_file(dir / "x" / "a" / "b.txt"), "текст");
}

TEST_F(ZipTest, FileTimesAreClampedToTheZipRange) {
    struct Case {
        std::time_t mtime;
        std::string shown;  // zipinfo -T: yyyymmdd.hhmmss, local time
    };
    // The year is kept in 7 bits from 1980, so the last is 1980 + 127 = 2107, and seconds go in
    // steps of two, hence 58 at the upper end and an even 10 in the ordinary case. A time below
    // the range becomes its very first moment, not the same day in 1980.
    const Case cases[] = {
        {local(2020, 5, 6, 7, 8, 10), "20200506.070810"},
        {local(1970, 6, 15, 12, 0, 0), "19800101.000000"},
        {local(1979, 12, 31, 23, 59, 59), "19800101.000000"},
        {local(2200, 3, 1, 0, 0, 0), "21071231.235958"},
    };
    for (const Case& c : cases) {
        std::vector<ZipInput> files = make_files({{"f.txt", "x"}});
        set_mtime(files[0].path, c.mtime);
        write_zip(zip, files);
        auto [listing, rc] = shell("zipinfo -T '" + zip + "'");
        EXPECT_EQ(rc, 0) << listing;
        EXPECT_NE(listing.find(c.shown), std::string::npos) << c.shown << "\n" << listing;
    }
}

TEST_F(ZipTest, ReplacesAnOlderArchive) {
    // The two lists share no name, so adding to the old archive instead of replacing it would show
    // as three entries.
    write_zip(zip, make_files({{"a.txt", "old"}, {"b.txt", "old"}}));
    write_zip(zip, make_files({{"c.txt", "new"}}));
    ZipReader reader(zip);
    ASSERT_EQ(reader.entries().size(), 1u);
    EXPECT_EQ(reader.entries()[0].name, "c.txt");
}

TEST_F(ZipTest, UnreadableFileFailsAndLeavesNoArchive) {
    std::vector<ZipInput> files = make_files({{"a.txt", "a"}});
    // The good file comes first, so the build is under way when the missing one is met.
    files.push_back({"missing.txt", (dir / "src" / "missing.txt").string()});
    EXPECT_THROW(write_zip(zip, files), OsError);
    EXPECT_FALSE(fs::exists(zip));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // only src/
}

TEST_F(ZipTest, EmptyListGivesAnEmptyArchive) {
    // By default libzip leaves no file behind for an archive without entries, so this case does
    // not follow from the others.
    write_zip(zip, {}, "комментарий");
    ZipReader reader(zip);
    EXPECT_TRUE(reader.entries().empty());
    EXPECT_EQ(reader.comment(), "комментарий");
}

TEST_F(ZipTest, ReaderTellsMissingFromForeignFiles) {
    EXPECT_THROW(ZipReader((dir / "none.zip").string()), OsError);
    write_file(dir / "text.zip", "not an archive at all");
    EXPECT_THROW(ZipReader((dir / "text.zip").string()), RuntimeError);
}

// An archive read from an open stream (the driver package arrives in a file without a name):
// entries in archive order, folder entries among them, and every entry's bytes piece by piece.
TEST_F(ZipTest, ReaderTakesAStreamAndHandsEntriesOverInPieces) {
    // Random bytes hardly compress, and the fixed seed makes each run use the same ones.
    std::mt19937 rng(3);
    std::string big(200'000, '\0');
    for (char& c : big)
        c = static_cast<char>(rng());
    std::vector<ZipInput> files = make_files({{"драйвер.inf", "[Version]"}, {"amd64/big.dll", big}});
    // The trailing slash makes it a folder entry; no file stands behind it, so the path is empty.
    files.insert(files.begin() + 1, ZipInput{"amd64/", ""});
    write_zip(zip, files);

    std::FILE* stream = std::fopen(zip.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    std::fseek(stream, 17, SEEK_SET);  // any position
    // The reader takes the stream over, which is why no fclose follows.
    ZipReader reader(stream, "пакет");
    std::vector<std::string> names;
    for (const ZipEntry& e : reader.entries())
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"драйвер.inf", "amd64/", "amd64/big.dll"}));
    EXPECT_EQ(reader.entries()[2].size, big.size());
    std::string got;
    size_t pieces = 0;
    reader.read_to(2, [&](std::string_view b) {
        got += b;
        ++pieces;
    });
    EXPECT_EQ(got, big);
    // A single call with all 200,000 bytes would also give the right content, but not in pieces.
    EXPECT_GT(pieces, 1u);
    EXPECT_EQ(reader.read(0), "[Version]");
    EXPECT_EQ(reader.read(1), "");

    // What the sink throws stops the reading.
    EXPECT_THROW(reader.read_to(2, [](std::string_view) { throw OsError(28, "диск полон"); }), OsError);

    std::FILE* text = std::tmpfile();
    std::fputs("not an archive at all", text);
    try {
        ZipReader broken(text, "пакет");
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_NE(std::string(e.what()).find("не удалось прочитать архив пакет"), std::string::npos) << e.what();
    }
}

// A stream's archive is measured against the limits before libzip reads it; a refused
// stream is closed all the same. Long names are shown cut in messages.
TEST_F(ZipTest, ReaderFromAStreamKeepsToItsLimits) {
    write_zip(zip, make_files({{"a.inf", "1"}, {"b.cat", "2"}, {"c.dll", "3"}}));
    // The three names have 5 bytes each: a limit of 15 just admits them and 14 does not. Their
    // directory takes at least 3 * (46 + 5) = 153 bytes, past the limit of 100.
    struct Case {
        ZipLimits limits;
        std::string reason;  // "": read
    } cases[] = {
        {{}, ""},
        {{.entries = 3, .names = 15}, ""},
        {{.entries = 2}, "больше 2 файлов"},
        {{.names = 14}, "имена файлов длиннее 14 байт в сумме"},
        {{.directory = 100}, "оглавление больше 100 байт"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Opened anew for each case, as the reader closes the stream whether it accepts the
        // archive or refuses it.
        std::FILE* stream = std::fopen(zip.c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        if (c.reason.empty()) {
            EXPECT_EQ(ZipReader(stream, "пакет", c.limits).entries().size(), 3u);
            continue;
        }
        try {
            ZipReader refused(stream, "пакет", c.limits);
            ADD_FAILURE() << "no error";
        } catch (const ZipTooLargeError& e) {
            EXPECT_EQ(e.reason, c.reason);
        }
    }

    std::FILE* text = std::tmpfile();
    std::fputs("not an archive at all", text);
    const std::string name = "http://10.0.0.5:8100/api/driver?name=" + std::string(1000, 'x') + "конец";
    try {
        ZipReader broken(text, name);
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("не удалось прочитать архив http://10.0.0.5:8100/api/driver?name=xxx"), std::string::npos)
            << what;
        // The cut falls among the x's: the beginning of the name and its last word both survive,
        // with the ellipsis between them.
        EXPECT_NE(what.find("x…x"), std::string::npos) << what;
        EXPECT_NE(what.find("xконец:"), std::string::npos) << what;
        // Counted in bytes; the uncut name alone has more than 1000.
        EXPECT_LT(what.size(), 400u);
    }
}

}  // namespace
}  // namespace kestrelink

#endif
