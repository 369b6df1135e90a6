// The folder handle's files as the system's calls leave them: a read the system refuses names the
// file in the system's own words, and a file that was not written whole is never left to be taken
// for the whole one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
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

namespace kestrelink::platform {
namespace {

TEST(FolderHandleFiles, AReadTheSystemRefusesNamesTheFileInItsWords) {
    const test::TempDir tmp;
    test::write_file(tmp / "config.json", "{}");
    const FolderHandle folder = FolderHandle::open_trusted(tmp.str());
    const std::string path = utf8_of(tmp / "config.json");
    test::FakeOwnership own;  // the file is the program's own
    test::LyingFileCalls calls;
    calls.refuse_reads = test::system_number(test::READ_REFUSED);
    EXPECT_EQ(test::error_text<OsError>([&] { folder.read_file("config.json"); }),
              test::said_text(test::READ_REFUSED) + ": '" + path + "'");
    EXPECT_EQ(test::error_text<OsError>([&] { folder.read_own_file("config.json"); }),
              test::said_text(test::READ_REFUSED) + ": '" + path + "'");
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
