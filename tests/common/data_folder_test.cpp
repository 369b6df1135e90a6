#include "support/where_tests_run.h"
#ifndef _WIN32

#include "common/data_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "fakes/fake_ownership.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/errors.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

uid_t owner_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_uid;
}

void give_to_nobody(const fs::path& p) {
    ASSERT_EQ(::lchown(p.c_str(), 65534, 65534), 0) << p;
}

class DataFolderTest : public ::testing::Test {
protected:
    test::TempDir tmp;
    fs::path data = tmp / "Kestrelink";
    test::ScopedEnv env;
    void SetUp() override { env.set("KESTRELINK_DIR", data.string()); }
};

// The common honest case and a hostile one in one folder: a user made the data folder (the
// window of an earlier version did), the service wrote its journal there, and the user put a
// config of theirs, a link for the log and one for the updates folder beside it.
TEST_F(DataFolderTest, AFolderOfAUserIsTakenOverAndWhatTheyPutThereIsNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make";
    const fs::path outside = tmp / "outside";
    write_file(outside / "secret.log", "secret");
    fs::create_directories(data / "драйверы");
    write_file(data / "jobs.jsonl", "{\"t\": \"journal\"}\n");
    write_file(data / "config.json", "{\"admin_password\": \"planted\"}");
    write_file(data / "junk.txt", "junk");
    fs::create_symlink(outside / "secret.log", data / "kestrelink.log");
    fs::create_symlink(outside, data / "обновления");
    for (const char* p : {"", "драйверы", "config.json", "junk.txt", "kestrelink.log", "обновления"})
        give_to_nobody(*p ? data / p : data);
    ASSERT_EQ(::chmod(data.c_str(), 0777), 0);

    const std::string warning = secure_data_folder();

    EXPECT_EQ(warning, "Папку данных " + data.string() +
                           " мог менять не только администратор; права и владелец восстановлены: " + data.string() +
                           ", " + (data / "драйверы").string() + ", " + (data / "обновления").string() +
                           "; чужое удалено и не использовано: config.json, kestrelink.log");
    for (const char* p : {"", "драйверы", "обновления"}) {
        const fs::path folder = *p ? data / p : data;
        EXPECT_EQ(owner_of(folder), ::geteuid()) << folder;
        EXPECT_EQ(fs::symlink_status(folder).type(), fs::file_type::directory) << folder;
        EXPECT_EQ(fs::status(folder).permissions(), static_cast<fs::perms>(0755)) << folder;
    }
    EXPECT_FALSE(fs::exists(data / "config.json"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "kestrelink.log")));
    EXPECT_EQ(read_file(data / "jobs.jsonl"), "{\"t\": \"journal\"}\n");
    // Nothing the service uses, and no longer anyone's to change: it stays.
    EXPECT_EQ(read_file(data / "junk.txt"), "junk");
    EXPECT_EQ(read_file(outside / "secret.log"), "secret");

    EXPECT_EQ(secure_data_folder(), "");
}

TEST_F(DataFolderTest, AMissingFolderIsMadeTheServicesOwnWithoutAWarning) {
    const mode_t old = ::umask(077);
    EXPECT_EQ(secure_data_folder(), "");
    ::umask(old);
    EXPECT_EQ(owner_of(data), ::geteuid());
    EXPECT_EQ(fs::status(data).permissions(), static_cast<fs::perms>(0755));
    EXPECT_TRUE(fs::is_empty(data));
}

// What only Windows shows, on the seam's fake: a config.json of the administrators whose
// rights let Users change it is as good as planted.
TEST_F(DataFolderTest, FilesOthersMayChangeAreRemovedAsOnWindows) {
    fs::create_directories(data);
    write_file(data / "config.json", "{}");
    write_file(data / "crash.log", "crash");
    test::FakeOwnership own;
    own.foreign = {data.string(), (data / "config.json").string()};

    const std::string warning = secure_data_folder();

    EXPECT_EQ(own.made_own(), std::vector<std::string>{data.string()});
    EXPECT_NE(warning.find("чужое удалено и не использовано: config.json"), std::string::npos) << warning;
    EXPECT_FALSE(fs::exists(data / "config.json"));
    EXPECT_EQ(read_file(data / "crash.log"), "crash");
}

TEST_F(DataFolderTest, AFolderThatCannotBeTakenOverStopsTheStart) {
    fs::create_directories(data);
    test::FakeOwnership own;
    own.foreign = {data.string()};
    own.failing = {data.string()};
    EXPECT_THROW(secure_data_folder(), OsError);
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(CommonDataFolder, "owners and modes of POSIX (the Windows form: own_rights_win32_test)")
#endif
