// A file that cannot be replaced, a folder that cannot be made, a copy that cannot be written: the
// error names the system's number and text in the system's own form. On Windows that is Windows'
// number and message ("[WinError 32] …"), never the C library's English; on Linux the errno text
// the program always showed ("[Errno 21] Is a directory …").
//
// Windows refuses a target that another holds open without sharing; root on Linux is refused
// nothing but a folder in a file's place, which stands in for it there.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "support/blocked_file.h"
#include "support/lying_file_calls.h"
#include "support/system_said.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/file_replace.h"
#include "util/system_file.h"

#ifdef _WIN32
#include <windows.h>

#include "util/win32/windows_error.h"
#endif

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using Blocked = test::BlockedFile;

using test::READ_REFUSED;
using test::Said;
using test::said_text;

#ifdef _WIN32
constexpr bool WINDOWS = true;
#else
constexpr bool WINDOWS = false;
#endif

// What each platform says of a blocked target (renamed over, copied to), and of a folder asked
// for below a file.
#ifdef _WIN32
const Said HELD = {ERROR_SHARING_VIOLATION, EACCES};
const Said COPY_HELD = HELD;
const Said FILE_IN_THE_WAY = {ERROR_ALREADY_EXISTS, ENOTDIR};
#else
const Said HELD = {0, EISDIR};
const Said COPY_HELD = {0, EINVAL};  // the C++ library's word for a copy onto a folder
const Said FILE_IN_THE_WAY = {0, ENOTDIR};
#endif

TEST(FileFailures, AReadTheSystemRefusesSaysWhyNamingTheFile) {
    test::TempDir tmp;
    test::write_file(tmp / "locked.json", "{}");
    const std::string file = utf8_of(tmp / "locked.json");
    const Blocked held(tmp / "held");
    const std::string target = utf8_of(tmp / "held");

    struct Case {
        const char* what;
        std::function<void()> call;
        Said said;
        std::string subject;
        bool refused = true;  // the system refuses the reads; else it refuses the file itself
    };
    const Case cases[] = {
        {"a whole file", [&] { read_file(file); }, READ_REFUSED, file},
        {"a file open through its handle", [&] { SystemFile::open(file, OpenMode::read).read_all(); }, READ_REFUSED,
         file},
        {"a file held by another", [&] { read_file(target); }, HELD, target, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LyingFileCalls calls;
        if (c.refused) calls.refuse_reads = test::system_number(c.said);
        try {
            c.call();
            ADD_FAILURE() << "no failure";
        } catch (const OsError& e) {
            const std::string said = e.what();
            EXPECT_EQ(said, said_text(c.said) + ": '" + c.subject + "'");
            EXPECT_EQ(e.code, c.said.code);
            EXPECT_EQ(e.windows_code, static_cast<uint32_t>(c.said.windows_code));
            // Windows' own text, in Russian on a Russian system (and under Wine in the Russian locale).
            if (WINDOWS) {
                EXPECT_TRUE(test::cyrillic(said)) << said;
            }
        }
    }
    EXPECT_EQ(read_file(file), "{}");
}

TEST(FileFailures, EachInTheSystemsOwnWords) {
    test::TempDir tmp;
    const fs::path dir = tmp.path();
    test::write_file(dir / "file", "x");
    test::write_file(dir / "source", "new");
    const std::string file = utf8_of(dir / "file");
    const Blocked held(dir / "held");
    const std::string target = utf8_of(dir / "held");
    // Linux names the whole path asked for, Windows the folder it could not make.
    const std::string below = utf8_of(dir / "file" / "a" / "b");
    const std::string not_made = WINDOWS ? file : below;

    struct Case {
        const char* what;
        std::function<void()> call;
        Said said;
        std::string subject;
    };
    const Case cases[] = {
        {"a file written in one piece", [&] { write_file_atomic(target, "new"); }, HELD, target},
        {"the window's settings", [&] { write_file_atomic(target, "{}", {.owner_only = true}); }, HELD, target},
        {"a file put in place", [&] { replace_file_or_throw(utf8_of(dir / "source"), target); }, HELD, target},
        {"a copy", [&] { copy_file(utf8_of(dir / "source"), target); }, COPY_HELD, target},
        {"a folder below a file", [&] { make_folders(below); }, FILE_IN_THE_WAY, not_made},
        {"the folder of a file below a file", [&] { make_parent_folder(below + "/config.json"); }, FILE_IN_THE_WAY,
         not_made},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no failure";
        } catch (const OsError& e) {
            EXPECT_EQ(std::string(e.what()), said_text(c.said) + ": '" + c.subject + "'");
            EXPECT_EQ(e.code, c.said.code);
            EXPECT_EQ(e.windows_code, static_cast<uint32_t>(c.said.windows_code));
        }
    }
    EXPECT_EQ(test::read_file(dir / "source"), "new") << "a source that did not go in stays";
    EXPECT_EQ(test::read_file(dir / "file"), "x");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3) << "no temporary is left";
}

// A copy kept aside that cannot be made: the caller's warning names the copy, the text says why.
// It is put in place as a whole file is, so it fails as that does.
TEST(FileFailures, ACopyKeptAsideSaysWhyWithoutNamingItTwice) {
    test::TempDir tmp;
    test::write_file(tmp / "config.json", "{");
    const Blocked held(tmp / "config.json.bad");
    const std::optional<OsError> failure = keep_bad_copy(utf8_of(tmp / "config.json"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(std::string(failure->what()), said_text(HELD));
    EXPECT_EQ(failure->code, HELD.code);
    EXPECT_EQ(failure->windows_code, static_cast<uint32_t>(HELD.windows_code));
}

}  // namespace
}  // namespace kestrelink
