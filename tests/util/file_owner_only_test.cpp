// A file that holds a secret is its owner's alone from the call that creates it on. Its temporary
// is looked at in the moment the call that made it returned, before the program did anything else
// with it, and again at its first write: a file narrowed only afterwards would have let whoever
// opened it in between read every byte through that handle, whatever its rights said later.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/file_moments.h"
#include "support/outsiders.h"
#include "support/scoped_umask.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;

// A config.json that did not parse, with the administrator's password in it.
const std::string SECRET = "{\"admin_password\": \"Пароль-администратора\", \"lpd_port\": 5";

struct Write {
    const char* what;
    std::string made;  // the file it makes in the folder
    std::function<void(const fs::path& folder)> call;
    bool owner_only;
};

const Write WRITES[] = {
    {"the copy of a config.json that did not read", "config.json.bad",
     [](const fs::path& folder) { EXPECT_FALSE(keep_bad_copy(utf8_of(folder / "config.json"))); }, true},
    {"a file of its owner's alone, through a temporary of a drawn name", "drives.json",
     [](const fs::path& folder) { write_file_atomic(utf8_of(folder / "drives.json"), SECRET, {.owner_only = true}); },
     true},
    {"one through a temporary of a fixed name", "settings.json",
     [](const fs::path& folder) {
         write_file_atomic(utf8_of(folder / "settings.json"), SECRET,
                           {.temporary = utf8_of(folder / "settings.json.tmp"), .owner_only = true});
     },
     true},
    // The contrast that shows the looks above can see a file open to others.
    {"an ordinary file", "plain.json",
     [](const fs::path& folder) { write_file_atomic(utf8_of(folder / "plain.json"), SECRET); }, false},
};

TEST(OwnerOnlyFile, NoOneElseCanOpenItAtAnyMomentOfItsMaking) {
#ifdef _WIN32
    const std::vector<int> masks = {-1};  // Windows has no umask: the folder's rights stand in
#else
    if (const auto why = test::cannot_read_as_nobody()) GTEST_SKIP() << *why;
    const std::vector<int> masks = {022, 0};
#endif
    test::TempDir tmp;
    for (const int mask : masks) {
        for (const Write& w : WRITES) {
            SCOPED_TRACE(std::string(w.what) + ", umask " + std::to_string(mask));
            const fs::path folder = tmp / (w.made + "." + std::to_string(mask));
            test::write_file(folder / "config.json", SECRET);
#ifndef _WIN32
            // Another user reaches the file, so a refusal is the file's own.
            fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
            fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
            std::optional<test::ScopedUmask> umask(std::in_place, static_cast<mode_t>(mask));
#endif
            std::vector<std::string> moments;
            {
                const test::FileMoments look([&](const std::string& path, const char* moment) {
                    if (!path.ends_with(".tmp")) return;  // the source that is read
                    moments.push_back(moment);
                    const std::vector<std::string> faults = test::owner_only_faults(path_from_utf8(path));
                    if (w.owner_only) {
                        EXPECT_EQ(faults, std::vector<std::string>{}) << moment;
                    } else {
                        EXPECT_NE(faults, std::vector<std::string>{}) << moment;
                    }
                });
                w.call(folder);
            }
            EXPECT_EQ(moments, (std::vector<std::string>{"opened", "first write"}));
            EXPECT_EQ(test::read_file(folder / w.made), SECRET);
            EXPECT_EQ(test::names_in(folder), (std::set<std::string>{"config.json", w.made})) << "no temporary left";
            // The finished file keeps what its temporary was made with.
            const std::vector<std::string> faults = test::owner_only_faults(folder / w.made);
            if (w.owner_only) {
                EXPECT_EQ(faults, std::vector<std::string>{});
            } else {
                EXPECT_NE(faults, std::vector<std::string>{});
            }
        }
    }
}

TEST(OwnerOnlyFile, TheNameOfALeftTemporaryIsToldFromEveryOther) {
    struct Case {
        const char* name;
        bool temporary;
    };
    const Case cases[] = {
        {"config.json.bad.0123456789ab.tmp", true},
        {"config.json.bad.0123456789AB.tmp", false},  // no digits hex_encode writes
        {"config.json.bad.0123456789a.tmp", false},
        {"config.json.bad.0123456789abc.tmp", false},
        {"config.json.bad.0123456789ab.tmp.old", false},
        {"config.json.bad-0123456789ab.tmp", false},
        {"config.json.bad.копия-5678.tmp", false},
        {"config.json.0123456789ab.tmp", false},  // another file's
        {"xconfig.json.bad.0123456789ab.tmp", false},
        {"config.json.bad", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_temporary_name(c.name, "config.json.bad"), c.temporary) << c.name;
}

}  // namespace
}  // namespace kestrelink
