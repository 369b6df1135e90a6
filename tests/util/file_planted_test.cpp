// A role with the highest rights writes its files in its data folder by their names, and a user
// may have put their own folder at that folder's path (a race at the start lost). Whatever that
// user left at a name, each way the program writes by a name is refused, or replaces what stood
// there, the link itself: never written through, and the file a link or a second name leads to
// keeps its bytes. Its reads there are refused the same way, at once: no byte of a file the
// user could not read comes back, and no pipe holds the reader. The log file's own table:
// tests/platform/log_file_test.cpp; the whole service: tests/e2e/planted_links_test.cpp.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "support/links.h"
#include "support/other_owner.h"
#include "support/others_change.h"
#include "support/outsiders.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/own_folder.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// What stands at the name before the program writes there.
enum class Planted {
    link,           // to a file of someone else's elsewhere
    dangling_link,  // to a name where nothing is yet
    second_name,    // of a file of someone else's elsewhere
    other_owner,    // a file another user made
    own_file,       // a file of the program's own that a crash left
    others_change,  // a file of the program's owner that everyone may change
    group_change,   // one that its group may change (Linux)
    pipe,           // that would hold a writer until someone reads, a reader until someone writes
    folder,         // where a file was
    device,         // the null device's twin, which reads as nothing for ever
};

// How the program writes there.
enum class Write {
    named_temporary,  // config.json's save, through the temporary config.json.tmp
    append,           // the journal's, crash.log's (a user's role) and every other append
    emptied,          // a file emptied and written anew (OpenMode::write)
};

struct Row {
    const char* name;
    Planted planted;
    Write write;
    int refused;  // the errno value of the refusal; 0 when the write goes into a new file instead
};

const Row ROWS[] = {
    {"NamedTemporaryIsALink", Planted::link, Write::named_temporary, 0},
    {"NamedTemporaryIsALinkToNowhere", Planted::dangling_link, Write::named_temporary, 0},
    {"NamedTemporaryHasASecondName", Planted::second_name, Write::named_temporary, 0},
    {"NamedTemporaryIsAnotherUsers", Planted::other_owner, Write::named_temporary, 0},
    {"NamedTemporaryIsAStaleOne", Planted::own_file, Write::named_temporary, 0},
    {"AppendToALink", Planted::link, Write::append, ELOOP},
    {"AppendToALinkToNowhere", Planted::dangling_link, Write::append, ELOOP},
    {"AppendToAFileWithASecondName", Planted::second_name, Write::append, EMLINK},
    {"AppendToAnotherUsersFile", Planted::other_owner, Write::append, EPERM},
    {"AppendToAPipe", Planted::pipe, Write::append, ENXIO},
    {"AppendToAFileOthersMayChange", Planted::others_change, Write::append, EPERM},
    {"AppendToAFileItsGroupMayChange", Planted::group_change, Write::append, EPERM},
    {"EmptyAFileOthersMayChange", Planted::others_change, Write::emptied, EPERM},
    {"NamedTemporaryOthersMayChange", Planted::others_change, Write::named_temporary, 0},
    {"EmptyALink", Planted::link, Write::emptied, ELOOP},
    {"EmptyAFileWithASecondName", Planted::second_name, Write::emptied, EMLINK},
    {"EmptyAnotherUsersFile", Planted::other_owner, Write::emptied, EPERM},
};

const std::string THEIRS = "байты, что не программы\n";
const std::string OLD_TEMPORARY = "{\"половина\": ";
const std::string MINE = "{\"новое\": true}\r\n";

// Puts `what` at `at`; `theirs` is the file elsewhere that a link or a second name leads to. The
// reason when this system cannot make it.
std::optional<std::string> plant(Planted what, const fs::path& at, const fs::path& theirs) {
    switch (what) {
        case Planted::link:
            if (!test::plant_link(theirs, at)) return test::NO_LINKS;
            return std::nullopt;
        case Planted::dangling_link:
            if (!test::plant_link(theirs.parent_path() / "новый", at)) return test::NO_LINKS;
            return std::nullopt;
        case Planted::second_name:
            fs::create_hard_link(theirs, at);
            return std::nullopt;
        case Planted::other_owner:
            test::write_file(at, THEIRS);
            return test::give_to_other_owner(at);
        case Planted::own_file:
            test::write_file(at, OLD_TEMPORARY);
            return std::nullopt;
        case Planted::others_change:
            test::write_file(at, OLD_TEMPORARY);
            return test::let_others_change(at, false);
        case Planted::group_change:
            test::write_file(at, OLD_TEMPORARY);
            return test::let_others_change(at, true);
        case Planted::pipe:
#ifdef _WIN32
            return "Windows keeps no pipes among files";
#else
            if (::mkfifo(at.c_str(), 0666) != 0) return "mkfifo failed";
            return std::nullopt;
#endif
        case Planted::folder:
            fs::create_directories(at);
            return std::nullopt;
        case Planted::device:
#ifdef _WIN32
            return "Windows keeps no devices among files";
#else
            if (::geteuid() != 0) return "making a device needs root";
            if (::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) return "mknod failed";
            return std::nullopt;
#endif
    }
    return "unknown";
}

#ifndef _WIN32
// A pipe holds a writer that waits for a reader, and a reader that waits for a writer: the other
// end comes after a while, so that such a writer or reader fails the test (a writer's bytes then
// go into the pipe, a reader reads its end) instead of holding it for ever. `end`: O_RDONLY for
// the late reader, which stays until the object goes; O_WRONLY for the late writer, which opens
// and closes at once.
class LateOtherEnd {
public:
    LateOtherEnd(const fs::path& pipe, int end)
        : thread_([this, pipe, end] {
              std::unique_lock hold(lock_);
              if (wake_.wait_for(hold, std::chrono::seconds(3), [this] { return done_; })) return;
              fd_ = ::open(pipe.c_str(), end | O_NONBLOCK | O_CLOEXEC);
              if (end == O_WRONLY && fd_ >= 0) {
                  ::close(fd_);
                  fd_ = -1;
              }
          }) {}
    ~LateOtherEnd() {
        {
            std::lock_guard hold(lock_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    int fd_ = -1;
    std::thread thread_;
};

// Whether the file at `p` is this process's own: its owner, no second name, and no one else may
// change it.
bool own_file(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
#endif

// A data folder, and a file of someone else's elsewhere.
class FilePlantedWorld : public ::testing::Test {
protected:
    TempDir tmp;
    const fs::path data = tmp / "данные", elsewhere = tmp / "чужое";
    const fs::path theirs = elsewhere / "файл";

    void SetUp() override {
        fs::create_directories(data);
        test::write_file(theirs, THEIRS);
    }
};

class FilePlanted : public FilePlantedWorld, public ::testing::WithParamInterface<Row> {};

TEST_P(FilePlanted, NothingIsWrittenThroughWhatStandsAtTheName) {
    const Row& row = GetParam();
    const fs::path config = data / "config.json";
    // The name written by, and what stands there.
    const fs::path at = row.write == Write::named_temporary ? data / "config.json.tmp" : data / "jobs.jsonl";
    if (const std::optional<std::string> why = plant(row.planted, at, theirs)) GTEST_SKIP() << *why;
    const std::string path = utf8_of(at);
#ifndef _WIN32
    std::optional<LateOtherEnd> reader;
    if (row.planted == Planted::pipe) reader.emplace(at, O_RDONLY);
#endif

    std::optional<OsError> refusal;
    try {
        switch (row.write) {
            case Write::named_temporary:
                write_file_atomic(utf8_of(config), MINE, {.temporary = path});
                break;
            case Write::append:
                append_file(path, MINE);
                break;
            case Write::emptied: {
                const File f = open_file(path, OpenMode::write);
                ASSERT_EQ(std::fwrite(MINE.data(), 1, MINE.size(), f.get()), MINE.size());
                break;
            }
        }
    } catch (const OsError& e) {
        refusal = e;
    }

    if (row.refused == 0) {
        ASSERT_FALSE(refusal) << refusal->what();
        EXPECT_EQ(test::read_file(config), MINE);
        EXPECT_FALSE(fs::exists(fs::symlink_status(at))) << "the temporary is left";
#ifndef _WIN32
        EXPECT_TRUE(own_file(config)) << "config.json is what stood at the temporary's name";
#endif
    } else {
        ASSERT_TRUE(refusal) << "written";
        EXPECT_EQ(refusal->code, row.refused) << refusal->what();
        EXPECT_NE(std::string(refusal->what()).find(path), std::string::npos) << refusal->what();
        // What stood there stays as it was.
        if (row.planted == Planted::link) {
            EXPECT_TRUE(fs::is_symlink(at));
        }
        if (row.planted == Planted::other_owner) {
            EXPECT_EQ(test::read_file(at), THEIRS);
        }
    }
    EXPECT_EQ(test::read_file(theirs), THEIRS);
    EXPECT_FALSE(fs::exists(elsewhere / "новый")) << "made through a link";
}

INSTANTIATE_TEST_SUITE_P(Writes, FilePlanted, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

// How the program reads what stands at the name of one of its own files, and what comes back.
struct ReadRow {
    const char* name;
    Planted planted;
    int refused;  // the errno value of the refusal; 0 when the file is read
};

const ReadRow READ_ROWS[] = {
    {"ALink", Planted::link, ELOOP},
    {"ALinkToNowhere", Planted::dangling_link, ELOOP},
    {"AFileWithASecondName", Planted::second_name, EMLINK},
    {"AnotherUsersFile", Planted::other_owner, EPERM},
    {"AFileOthersMayChange", Planted::others_change, EPERM},
    {"AFileItsGroupMayChange", Planted::group_change, EPERM},
    {"APipe", Planted::pipe, EINVAL},
    {"AFolder", Planted::folder, EISDIR},
    {"ADevice", Planted::device, EINVAL},
    {"TheProgramsOwnFile", Planted::own_file, 0},
};

class FileReadPlanted : public FilePlantedWorld, public ::testing::WithParamInterface<ReadRow> {};

TEST_P(FileReadPlanted, NothingIsReadThroughWhatStandsAtTheName) {
    const ReadRow& row = GetParam();
    const fs::path at = data / "kestrelink.log";
    if (const std::optional<std::string> why = plant(row.planted, at, theirs)) GTEST_SKIP() << *why;
    const std::string path = utf8_of(at);
#ifndef _WIN32
    // A reader the pipe held would read its end once the late writer came, a while after.
    std::optional<LateOtherEnd> writer;
    if (row.planted == Planted::pipe) writer.emplace(at, O_WRONLY);
#endif
    const auto start = std::chrono::steady_clock::now();

    std::optional<OsError> refusal;
    std::string read;
    try {
        read = read_own_file(path);
    } catch (const OsError& e) {
        refusal = e;
    }
    const std::string tail = tail_file(path, 10);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the reader was held";

    if (row.refused == 0) {
        ASSERT_FALSE(refusal) << refusal->what();
        EXPECT_EQ(read, OLD_TEMPORARY);
        EXPECT_EQ(tail, OLD_TEMPORARY);
    } else {
        ASSERT_TRUE(refusal) << "read: " << read;
        EXPECT_EQ(refusal->code, row.refused) << refusal->what();
        EXPECT_NE(std::string(refusal->what()).find(path), std::string::npos) << refusal->what();
        EXPECT_EQ(tail, "");
    }
    EXPECT_EQ(test::read_file(theirs), THEIRS);
}

INSTANTIATE_TEST_SUITE_P(Reads, FileReadPlanted, ::testing::ValuesIn(READ_ROWS),
                         [](const ::testing::TestParamInfo<ReadRow>& row) { return std::string(row.param.name); });

// An administrator who keeps a copy of the program's files by a hard link (`ln config.json
// backup.json`) in the folder the role holds leaves them the program's own: each is read and
// appended to there, the other name sees every record, and a save replaces the name, so the
// other keeps the old bytes. By a path text a second name is refused as before, and through the
// folder object anything else planted still is.
TEST_F(FilePlantedWorld, ASecondNameInTheFolderTheRoleHoldsIsTheProgramsOwn) {
    const fs::path config = data / "config.json", backup = data / "backup.json";
    const fs::path journal = data / "jobs.jsonl", journal_copy = data / "jobs.копия";
    const std::string old_settings = "{\"admin_password\": \"Пароль\"}\r\n", old_record = "{\"t\": \"старая\"}\r\n";
    test::write_file(config, old_settings);
    fs::create_hard_link(config, backup);
    test::write_file(journal, old_record);
    fs::create_hard_link(journal, journal_copy);
    {
        const OwnFolder held = OwnFolder::open(utf8_of(data));
        EXPECT_EQ(held.read_own("config.json"), old_settings);
        held.write_file_atomic("config.json", MINE, {.temporary = "config.json.tmp"});
        EXPECT_EQ(held.read_own("jobs.jsonl"), old_record);
        held.append_file("jobs.jsonl", MINE);
        EXPECT_EQ(held.read_own(utf8_of(journal_copy.filename())), old_record + MINE);
        // Anything else at a name there is no copy of the program's.
        for (const auto& [planted, refused] : {std::pair{Planted::link, ELOOP}, std::pair{Planted::other_owner, EPERM},
                                               std::pair{Planted::folder, EISDIR}}) {
            const fs::path at = data / "kestrelink.log";
            fs::remove_all(at);
            if (const std::optional<std::string> why = plant(planted, at, theirs)) {
                std::cout << "skipped: " << *why << "\n";
                continue;
            }
            try {
                held.read_own("kestrelink.log");
                ADD_FAILURE() << "read: " << utf8_of(at);
            } catch (const OsError& e) {
                EXPECT_EQ(e.code, refused) << e.what();
            }
        }
    }
    EXPECT_EQ(test::read_file(config), MINE);
    EXPECT_EQ(test::read_file(backup), old_settings);
    EXPECT_EQ(test::read_file(journal_copy), old_record + MINE);
    EXPECT_EQ(test::read_file(theirs), THEIRS);
    // By a path text, as no folder object reaches it: its second names are nobody's to trust.
    try {
        append_file(utf8_of(journal), MINE);
        ADD_FAILURE() << "appended by a path";
    } catch (const OsError& e) {
        EXPECT_EQ(e.code, EMLINK) << e.what();
    }
}

#ifndef _WIN32
// The window runs as a user and reads the service's log, root's, when the service does not
// answer: a file of the system's is as much the program's own as the user's.
TEST(FileReadOwn, AUserReadsTheFilesOfTheSystemsRole) {
    if (const auto why = test::cannot_read_as_nobody()) GTEST_SKIP() << *why;
    TempDir tmp;
    fs::permissions(tmp.path(), fs::perms::all, fs::perm_options::replace);
    const fs::path log = tmp / "kestrelink.log";
    test::write_file(log, "первая\r\nвторая\r\n");
    fs::permissions(log,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    const std::string path = utf8_of(log);

    // 3: refused; 4: the tail is not the log's.
    const int code = test::as_nobody([&](int) {
        try {
            if (read_own_file(path) != "первая\r\nвторая\r\n") return 4;
        } catch (const OsError&) {
            return 3;
        }
        return tail_file(path, 1) == "вторая" ? 0 : 4;
    });
    EXPECT_EQ(code, 0) << "3: refused; 4: not the log's lines";
}
#endif

}  // namespace
}  // namespace kestrelink
