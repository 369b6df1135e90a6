/*
 * Checks how DriverPackages turns a driver's name into a zip of its driver folder: it asks
 * PowerShell for the path of the .inf file, packs the folder around that file and keeps the
 * package for later calls. A shell script stands in for PowerShell and talks with the tests
 * through files in the state folder, which hold its answer, its arguments and its number of runs.
 * Each object remembers the answers it got, so a test makes a new one to play a restart of the
 * service, when only the files on disk are left to go by. Whether a package was built or reused is
 * read from the log and from the run count.
 */
#include "support/where_tests_run.h"
#ifndef _WIN32

#include "service/driver_package.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "common/driver_name.h"
#include "fakes/fake_ownership.h"
#include "platform/processes.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/text.h"
#include "util/zip.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LogCapture;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

const std::string NO_PACKAGE = "у драйвера нет пакета в хранилище Windows";

// Exit code and standard output of a tool on PATH.
std::pair<std::string, uint32_t> tool(const std::vector<std::string>& argv) {
    platform::RunResult r = platform::processes().run(argv);
    return {r.out, r.exit_code};
}

// The caller passes the name already quoted, so the test spells out the quoting it expects. An
// unknown driver makes the script print nothing instead of an error, and the output is switched to
// UTF-8 before the path is printed, since paths may be Cyrillic.
std::string script_for(const std::string& literal) {
    return "$d = Get-PrinterDriver -Name " + literal +
           " -ErrorAction SilentlyContinue | Select-Object -First 1; if ($d) { "
           "[Console]::OutputEncoding=[Text.Encoding]::UTF8; $d.InfPath }";
}

// A data folder, a driver store of folders the test builds, and a stand-in `powershell` first on
// PATH that records its arguments, counts its runs and prints the answer the test set.
class DriverPackageTest : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order of declaration.
    TempDir tmp;
    fs::path state = tmp / "ps";
    fs::path drivers_dir = tmp / "data" / "драйверы";
    ScopedEnv env;
    LogCapture log;

    void SetUp() override {
        // The script writes into this folder, so it has to exist before the first run.
        fs::create_directories(state);
        const std::string s = state.string();
        // The run is counted before the script hangs or sleeps, so a run that is cut off counts as
        // well. With exec, sleep takes the place of the shell, and ending the process ends the
        // wait too. The script always finishes with exit code 1, even after a good answer, so the
        // packages built in these tests show that the output decides and not the code.
        test::write_stand_in(tmp / "bin", "powershell",
                             "#!/bin/sh\n"
                             "echo run >> '" +
                                 s +
                                 "/runs'\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                 s +
                                 "/args'\n"
                                 "if [ -e '" +
                                 s +
                                 "/hang' ]; then exec sleep 30; fi\n"
                                 "if [ -e '" +
                                 s +
                                 "/slow' ]; then sleep 0.3; fi\n"
                                 "cat '" +
                                 s +
                                 "/answer' 2>/dev/null\n"
                                 "exit 1\n");
        test::put_first_on_path(env, tmp / "bin");
    }

    void answer(const std::string& out) { write_file(state / "answer", out); }
    int runs() {
        // The script makes the file on its first run, so no file means no run.
        if (!fs::exists(state / "runs")) return 0;
        std::string r = read_file(state / "runs");
        return static_cast<int>(std::count(r.begin(), r.end(), '\n'));
    }
    void reset_runs() { fs::remove(state / "runs"); }

    // A driver folder with Cyrillic and nested names; returns the .inf path.
    fs::path make_driver(const std::string& folder, const std::string& inf_content = "[Version]\r\n") {
        fs::path root = tmp / "store" / folder;
        write_file(root / "hpcu_ru.inf", inf_content);
        write_file(root / "hpcu.cat", "catalog");
        write_file(root / "amd64" / "драйвер.dll", std::string(3000, 'd'));
        write_file(root / "amd64" / "ресурсы" / "справка о драйвере.chm", "справка");
        // An empty folder, which must leave no entry in the package.
        fs::create_directories(root / "пустая папка");
        return root / "hpcu_ru.inf";
    }

    // The .inf content stored in a package.
    static std::string inf_in(const std::string& zip) {
        ZipReader r(zip);
        for (size_t i = 0; i < r.entries().size(); ++i) {
            if (r.entries()[i].name == "hpcu_ru.inf") return r.read(i);
        }
        // An empty text equals none of the contents the tests expect, so a package without the
        // file fails the comparison.
        return "";
    }
};

TEST_F(DriverPackageTest, PacksTheDriverFolderTree) {
    fs::path inf = make_driver("hpcu_ru.inf_amd64_5f2e");
    // Only the last line that is not blank counts, without its outer blanks; the warning before it
    // and the empty line after it are noise the service has to get past.
    answer("ПРЕДУПРЕЖДЕНИЕ: что-то\r\n  " + inf.string() + "  \r\n\r\n");
    DriverPackages packages(drivers_dir.string());

    auto [zip, inf_name, opened] = packages.driver_package("HP LaserJet 1020 (копия 1)");

    EXPECT_EQ(zip, (drivers_dir / "HP_LaserJet_1020_копия_1_.zip").string());
    EXPECT_EQ(inf_name, "hpcu_ru.inf");
    // The script wrote one argument per line, so this checks their number and order as well as the
    // text of the command.
    EXPECT_EQ(read_file(state / "args"),
              "-NoProfile\n-NonInteractive\n-Command\n" + script_for("'HP LaserJet 1020 (копия 1)'") + "\n");

    // The package is checked with unzip and not with the project's own reader, which could share a
    // mistake with the writer.
    auto [tested, rc] = tool({"unzip", "-t", zip});
    EXPECT_EQ(rc, 0) << tested;
    auto [listing, rc2] = tool({"unzip", "-Z1", zip});
    ASSERT_EQ(rc2, 0) << listing;
    // Top-level files first, then each subfolder's own files before its subfolders'.
    std::vector<std::string> names;
    for (size_t a = 0, b; (b = listing.find('\n', a)) != std::string::npos; a = b + 1) {
        names.push_back(listing.substr(a, b - a));
    }
    // Four files and nothing else: neither the empty folder nor the folders on the way get
    // entries.
    ASSERT_EQ(names.size(), 4u) << listing;
    std::vector<std::string> top(names.begin(), names.begin() + 2);
    // The order within one folder is whatever the file system gives, so these two are sorted
    // before the comparison.
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"hpcu.cat", "hpcu_ru.inf"}));
    EXPECT_EQ(names[2], "amd64/драйвер.dll");
    EXPECT_EQ(names[3], "amd64/ресурсы/справка о драйвере.chm");
    EXPECT_EQ(tool({"unzip", "-p", zip, "amd64/ресурсы/справка о драйвере.chm"}).first, "справка");

    auto size = fs::file_size(zip);
    EXPECT_TRUE(log.has(Level::Info, "Собран пакет драйвера «HP LaserJet 1020 (копия 1)»: " +
                                         inf.parent_path().string() + " (" + std::to_string(size / 1024) + " КБ)"));
}

TEST_F(DriverPackageTest, QuoteInTheNameReachesPowerShellDoubled) {
    answer("");
    DriverPackages packages(drivers_dir.string());
    // The empty answer ends the call with an error, but by then the script has already noted its
    // arguments.
    EXPECT_THROW(packages.driver_package("Brother's HL"), NotFoundError);
    EXPECT_EQ(read_file(state / "args"),
              "-NoProfile\n-NonInteractive\n-Command\n" + script_for("'Brother''s HL'") + "\n");
}

TEST_F(DriverPackageTest, TwoCallsAtOnceQueryOnceAndBuildOnce) {
    answer(make_driver("d1").string());
    // The query now takes 0.3 s, which gives the second thread time to ask while the first is
    // still waiting.
    write_file(state / "slow", "");
    DriverPackages packages(drivers_dir.string());
    // Each thread writes its own pair, and both are read only after the joins.
    std::pair<std::string, std::string> a, b;
    std::thread t1([&] {
        const DriverPackage p = packages.driver_package("Общий драйвер");
        a = {p.path, p.inf};
    });
    std::thread t2([&] {
        const DriverPackage p = packages.driver_package("Общий драйвер");
        b = {p.path, p.inf};
    });
    t1.join();
    t2.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(log.count("Собран пакет драйвера"), 1u);
}

TEST_F(DriverPackageTest, DriverWithoutPackageFailsAndIsRemembered) {
    // A folder with the name of an .inf file: it exists, yet it must not pass for one.
    fs::create_directories(tmp / "store" / "folder.inf");
    const std::string answers[] = {
        "",                                              // no such driver
        " \r\n \r\n",                                    // blanks only
        (tmp / "store" / "missing.inf").string(),        // a path to nothing
        (tmp / "store" / "folder.inf").string() + "\n",  // a folder, not a file
        // A stray last line that is no usable path at all (a name too long for the system).
        "Get-PrinterDriver: " + std::string(300, 'x') + ".inf",
    };
    for (const std::string& out : answers) {
        reset_runs();
        answer(out);
        // A new object for each answer, because the previous one remembers its failure.
        DriverPackages packages(drivers_dir.string());
        for (int call = 0; call < 2; ++call) {
            try {
                packages.driver_package("Неизвестный");
                ADD_FAILURE() << out;
            } catch (const NotFoundError& e) {
                EXPECT_EQ(e.what(), NO_PACKAGE);
            }
        }
        // Two failed calls and one run: the second was answered from memory, with the same error.
        EXPECT_EQ(runs(), 1) << out;
    }
    // The package folder is made only when there is something to put into it.
    EXPECT_FALSE(fs::exists(drivers_dir));
}

TEST_F(DriverPackageTest, TimeOutIsNotRemembered) {
    // 60 s cut short, though not below the time the hanging PowerShell takes to start and count
    // its run.
    TestClock fast(test::factor_to_outlast_start(60s));
    set_clock(&fast);
    // Declared after the clock and so destroyed before it: however the test ends, the global
    // pointer is cleared while the clock still exists.
    struct Restore {
        ~Restore() { set_clock(nullptr); }
    } restore;
    answer(make_driver("d1").string());
    write_file(state / "hang", "");
    DriverPackages packages(drivers_dir.string());
    // A time-out says nothing about the driver, so unlike a missing package it is not kept, and
    // the next call asks again.
    EXPECT_THROW(packages.driver_package("Драйвер"), TimeoutError);
    fs::remove(state / "hang");
    EXPECT_NO_THROW(packages.driver_package("Драйвер"));
    // The run that hung and the one that answered.
    EXPECT_EQ(runs(), 2);
}

TEST_F(DriverPackageTest, PackageIsRebuiltOnlyWhenOlderThanTheInf) {
    fs::path inf = make_driver("d1");
    answer(inf.string());
    DriverPackages packages(drivers_dir.string());
    const std::string zip = packages.driver_package("Драйвер").path;

    // Other files do not count, and an equal time is fresh.
    write_file(inf.parent_path() / "hpcu.cat", "changed");
    // The package was built after the .inf was written; setting its time to exactly the same puts
    // it on the border, where it still counts as fresh.
    fs::last_write_time(zip, fs::last_write_time(inf));
    packages.driver_package("Драйвер");
    EXPECT_EQ(log.count("Собран пакет драйвера"), 1u);
    // The old content is still inside, although the file in the driver folder has changed.
    EXPECT_EQ(tool({"unzip", "-p", zip, "hpcu.cat"}).first, "catalog");

    // One second older: rebuilt into a new file put in place by one rename.
    fs::last_write_time(zip, fs::last_write_time(inf) - std::chrono::seconds(1));
    const std::string old_bytes = read_file(zip);
    // A second name for the old package's data. Writing over the package in place would change
    // this copy as well, while a rename leaves it alone.
    fs::create_hard_link(zip, tmp / "old.zip");
    EXPECT_EQ(packages.driver_package("Драйвер").path, zip);
    EXPECT_EQ(log.count("Собран пакет драйвера"), 2u);
    EXPECT_EQ(tool({"unzip", "-p", zip, "hpcu.cat"}).first, "changed");
    EXPECT_EQ(read_file(tmp / "old.zip"), old_bytes);
    // The new package is written under this name first and must not be left behind.
    EXPECT_FALSE(fs::exists(zip + ".tmp"));
    EXPECT_GE(fs::last_write_time(zip), fs::last_write_time(inf));
    // The path of the .inf is remembered, so the rebuild did not ask PowerShell again; only the
    // file times are looked at on each call.
    EXPECT_EQ(runs(), 1);
}

TEST_F(DriverPackageTest, SizeIsLoggedInWholeKilobytes) {
    // Random bytes do not shrink, so the package grows byte for byte with the .inf file.
    auto inf_of = [](size_t n) {
        // The seed is fixed, so a longer content starts with the same bytes as a shorter one.
        std::mt19937 gen(7);
        std::string s(n, '\0');
        for (char& c : s)
            c = static_cast<char>(gen());
        return s;
    };
    fs::path inf = make_driver("d1");
    // Only the .inf is left to pack, so the size of the package depends on that one file.
    fs::remove_all(inf.parent_path() / "amd64");
    fs::remove(inf.parent_path() / "hpcu.cat");
    answer(inf.string());
    DriverPackages packages(drivers_dir.string());
    write_file(inf, inf_of(500));
    std::string zip = packages.driver_package("D").path;
    // The package is larger than its content by a fixed overhead, file_size - 500. Taking it from
    // 1023 gives the .inf size for a package of exactly 1023 bytes: with a first package of 700
    // bytes the overhead would be 200 and n = 823.
    size_t n = 500 + 1023 - fs::file_size(zip);

    struct Case {
        size_t inf_size;
        uintmax_t package_size;
        std::string shown;
    };
    // The size is divided by 1024 and cut, not rounded: 1023 shows as 0 and 1024 as 1.
    for (const Case& c : {Case{n, 1023, "(0 КБ)"}, Case{n + 1, 1024, "(1 КБ)"}}) {
        write_file(inf, inf_of(c.inf_size));
        // With the package gone the next call has to build, whatever the file times say.
        fs::remove(zip);
        packages.driver_package("D");
        // Without these exact sizes the check of the log line would not be at the border.
        ASSERT_EQ(fs::file_size(zip), c.package_size);
        EXPECT_TRUE(log.has("Собран пакет драйвера «D»: " + inf.parent_path().string() + " " + c.shown));
    }
}

TEST(DriverSafeName, ReplacesRunsAndCutsAt60Characters) {
    struct Case {
        std::string driver, safe;
    };
    // Letters of either alphabet, digits, dots, hyphens and underscores stay; a run of other
    // characters becomes a single underscore, so "/// ***" gives "_". The limit counts characters,
    // not bytes: the last name keeps 17 + 30 + 13 = 60 of them, most of the rest being two-byte
    // letters. An empty name stays empty.
    const Case cases[] = {
        {"Generic / Text Only", "Generic_Text_Only"},
        {"HP LaserJet 1020 (копия 1)", "HP_LaserJet_1020_копия_1_"},
        {"Kyocera.v2-PCL_6", "Kyocera.v2-PCL_6"},
        {"/// ***", "_"},
        {"", ""},
        {std::string(59, 'a') + "bc", std::string(59, 'a') + "b"},
        {std::string(70, 'x'), std::string(60, 'x')},
        {"Драйвер принтера " + std::string(30, 'z') + " и ещё текст после",
         "Драйвер_принтера_" + std::string(30, 'z') + "_и_ещё_текст_"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(driver_safe_name(c.driver), c.safe) << c.driver;
}

TEST_F(DriverPackageTest, PackageFileIsNamedByTheSafeName) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        while (n-- > 0)
            out += s;
        return out;
    };
    struct Case {
        std::string driver, file;
    };
    // "Драйвер_" takes 8 of the 60 characters, which leaves room for 52 more letters; the
    // extension comes on top of the limit.
    const Case cases[] = {
        {"Драйвер " + repeat("Ж", 80), "Драйвер_" + repeat("Ж", 52) + ".zip"},  // 60 characters
        {"(*)", "_.zip"},
    };
    answer(make_driver("d1").string());
    DriverPackages packages(drivers_dir.string());
    for (const Case& c : cases) {
        EXPECT_EQ(packages.driver_package(c.driver).path, (drivers_dir / c.file).string());
        EXPECT_TRUE(fs::exists(drivers_dir / c.file));
    }
}

TEST_F(DriverPackageTest, NamesThatCleanAlikeGetTheirOwnPackages) {
    struct Case {
        std::string first, second;
    };
    // In each pair the safe names are equal or differ in letter case alone, which is one and the
    // same file on Windows.
    const Case cases[] = {
        {"Laser Driver", "laser driver"},                            // letter case
        {std::string(60, 'L') + " A", std::string(60, 'L') + " B"},  // after the 60th character
        {"Laser Driver A/B", "Laser Driver A (B"},                   // replaced characters
        {"Пример драйвера", "ПРИМЕР ДРАЙВЕРА"},                      // Cyrillic letter case
    };
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        // The driver's name goes into the .inf, so the content of a package tells whose it is.
        fs::path inf1 = make_driver("first" + std::to_string(n), "first " + c.first);
        fs::path inf2 = make_driver("second" + std::to_string(n), "second " + c.second);
        std::string zip1, zip2;
        {
            DriverPackages packages(drivers_dir.string());
            answer(inf1.string());
            zip1 = packages.driver_package(c.first).path;
            answer(inf2.string());
            zip2 = packages.driver_package(c.second).path;
        }
        EXPECT_EQ(zip1, (drivers_dir / (driver_safe_name(c.first) + ".zip")).string());
        // Compared in lower case, so that names which differ only by case count as a clash.
        EXPECT_NE(lower(zip1), lower(zip2)) << c.second;
        // The driver that comes second gets its own safe name with an underscore and an ending,
        // while the first keeps the plain one.
        EXPECT_EQ(fs::path(zip2).filename().string().rfind(driver_safe_name(c.second) + "_", 0), 0u) << zip2;
        EXPECT_EQ(inf_in(zip1), "first " + c.first);
        EXPECT_EQ(inf_in(zip2), "second " + c.second);

        // After a restart the second driver asked first still gets its own package, not the
        // first one's file under the shared name.
        DriverPackages restarted(drivers_dir.string());
        answer(inf2.string());
        // The new object remembers nothing, so the owner of the plain name has to be found from
        // the package on disk.
        EXPECT_EQ(restarted.driver_package(c.second).path, zip2);
        answer(inf1.string());
        EXPECT_EQ(restarted.driver_package(c.first).path, zip1);
        EXPECT_EQ(inf_in(zip1), "first " + c.first);
        EXPECT_EQ(inf_in(zip2), "second " + c.second);
    }
}

// A package someone else put into the package folder, with the driver's name as its comment and
// a time far ahead, is never served: the service builds its own in its place, and a file a link
// led to stays as it was. The Windows case of a file of the administrators that Users may change
// stands on the seam's fake.
TEST_F(DriverPackageTest, PlantedPackagesAreBuiltOver) {
    // Only root may give a file to another user, so that case is passed over in an ordinary run.
    const bool root = ::geteuid() == 0;
    // The two texts tell a package the service built from a planted one.
    const fs::path inf = make_driver("d1", "[Version] genuine");
    answer(inf.string());
    const std::string driver = "HP LaserJet";
    const fs::path evil_src = tmp / "evil.inf";
    write_file(evil_src, "[Version] planted");
    const fs::path elsewhere = tmp / "elsewhere.zip";
    // The driver's name in the comment and a time one year after the .inf make the file look like
    // this driver's fresh package, so neither of these two checks can be what turns it down.
    auto plant = [&](const fs::path& at) {
        write_zip(at.string(), {{"hpcu_ru.inf", evil_src.string()}}, driver);
        fs::last_write_time(at, fs::last_write_time(inf) + std::chrono::hours(24 * 365));
    };
    const fs::path at = drivers_dir / "HP_LaserJet.zip";
    const struct {
        const char* what;
        bool needs_root;
        // Puts the file in place. The Windows case also hands back the fake it made, because the
        // fake must still be there when the service looks at the file.
        std::function<void(std::unique_ptr<test::FakeOwnership>&)> put;
    } cases[] = {
        {"another user's", true,
         [&](std::unique_ptr<test::FakeOwnership>&) {
             plant(at);
             ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
         }},
        {"one every user may change", false,
         [&](std::unique_ptr<test::FakeOwnership>&) {
             plant(at);
             fs::permissions(at, static_cast<fs::perms>(0666));
         }},
        {"a link to a package elsewhere", false,
         [&](std::unique_ptr<test::FakeOwnership>&) {
             plant(elsewhere);
             fs::create_symlink(elsewhere, at);
         }},
        {"a second name of a package elsewhere", false,
         [&](std::unique_ptr<test::FakeOwnership>&) {
             plant(elsewhere);
             fs::create_hard_link(elsewhere, at);
         }},
        {"Users may change it (Windows)", false,
         [&](std::unique_ptr<test::FakeOwnership>& own) {
             plant(at);
             own = std::make_unique<test::FakeOwnership>();
             // Marks this one path as not the service's own; the file itself is an ordinary one.
             own->foreign.insert(at.string());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && !root) continue;
        // Clears the previous case's package, link or planted file, so each case starts from an
        // empty package folder.
        fs::remove_all(tmp / "data");
        fs::remove(elsewhere);
        fs::create_directories(drivers_dir);
        std::unique_ptr<test::FakeOwnership> own;
        c.put(own);
        // Taken before the call, to compare with afterwards; it stays empty in the cases that put
        // nothing elsewhere.
        const std::string planted_elsewhere = fs::exists(elsewhere) ? read_file(elsewhere) : "";
        const size_t built = log.count("Собран пакет драйвера");
        DriverPackages packages(drivers_dir.string());
        EXPECT_EQ(packages.driver_package(driver).path, at.string());
        // The fake is needed only while the service decides.
        own.reset();
        EXPECT_EQ(inf_in(at.string()), "[Version] genuine");
        // Exactly one build: the planted file was not taken over, and the package was not made
        // twice.
        EXPECT_EQ(log.count("Собран пакет драйвера"), built + 1);
        // symlink_status does not follow links, so this says that the link itself was replaced by
        // a file.
        EXPECT_EQ(fs::symlink_status(at).type(), fs::file_type::regular);
        // The package no longer shares its data with a file under another name.
        EXPECT_EQ(fs::hard_link_count(at), 1u);
        if (!planted_elsewhere.empty()) EXPECT_EQ(read_file(elsewhere), planted_elsewhere);
    }
}
}  // namespace
}  // namespace kestrelink

#else
// Under Windows this line takes the place of all the tests above, with the reason they are left
// out.
KL_LINUX_ONLY_FILE(ServiceDriverPackage, "pnputil's driver store, through POSIX stand-in scripts")
#endif
