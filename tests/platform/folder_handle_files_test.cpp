// The folder handle's files as the system's calls leave them: a read the system refuses names the
// file in the system's own words, and a file that was not written whole is never left to be taken
// for the whole one.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_ownership.h"
#include "platform/folder_handle.h"
#include "support/error_text.h"
#include "support/lying_file_calls.h"
#include "support/system_said.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file_open.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kestrelink::platform {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
const std::string SEP = "\\";
// A range another program locked.
const test::Said REFUSED = {ERROR_LOCK_VIOLATION, EACCES};
#else
const std::string SEP = "/";
const test::Said REFUSED = {0, EIO};
#endif

TEST(FolderHandleFiles, AReadTheSystemRefusesNamesTheFileInItsWords) {
    const test::TempDir tmp;
    test::write_file(tmp / "config.json", "{}");
    const FolderHandle folder = FolderHandle::open_trusted(tmp.str());
    const std::string path = folder.path() + SEP + "config.json";
    test::FakeOwnership own;  // the file is the program's own
    test::LyingFileCalls calls;
    calls.refuse_reads = static_cast<SystemError>(test::system_number(REFUSED));
    EXPECT_EQ(test::error_text<OsError>([&] { folder.read_file("config.json"); }),
              test::said_text(REFUSED) + ": '" + path + "'");
    EXPECT_EQ(test::error_text<OsError>([&] { folder.read_own_file("config.json"); }),
              test::said_text(REFUSED) + ": '" + path + "'");
    calls.refuse_reads = 0;
    EXPECT_EQ(folder.read_file("config.json"), "{}");
}

// A file that goes unfinished, whatever stopped it, takes its name along; one that lost bytes
// below a write that answered success is a full disk, measured before it is closed or read.
TEST(FolderHandleFiles, AFileNotWrittenWholeIsNeverLeft) {
    const test::TempDir tmp;
    const FolderHandle folder = FolderHandle::open_trusted(tmp.str());
    test::LyingFileCalls calls;
    struct Case {
        const char* what;
        std::function<std::string()> call;  // what it said
        bool lose_writes;
    };
    const Case cases[] = {
        {"a new file dropped after a write",
         [&] {
             NewFile f = folder.create_file("x.inf");
             f.write("половина");
             return std::string();
         },
         false},
        {"a new file closed after lost writes",
         [&] {
             NewFile f = folder.replace_file("x.inf");
             f.write("потеряно");
             return test::error_text<OsError>([&] { f.close(); });
         },
         true},
        {"a file without a name read back after lost writes",
         [&] {
             UnnamedFile f = folder.unnamed_file();
             f.write("PK");
             return test::error_text<OsError>([&] { std::fclose(f.read_stream()); });
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.lose_writes = c.lose_writes;
        const std::string said = c.call();
        calls.lose_writes = false;
        if (c.lose_writes) {
            EXPECT_TRUE(said.starts_with(test::full_disk_said() + ": '" + folder.path())) << said;
        }
        EXPECT_EQ(folder.names(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace kestrelink::platform
