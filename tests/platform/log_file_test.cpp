// The logger is set up once per process, so every test here shares one log file and starts by
// removing what an earlier test left; the logger reopens the file by name when it is gone.
#include "platform/log_file.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_environment.h"
#endif

#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include "platform/folder_handle.h"
#include "support/blocked_file.h"
#include "support/links.h"
#include "support/log_capture.h"
#include "support/other_owner.h"
#include "support/outsiders.h"
#include "support/temp_dir.h"
#include "util/clock.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/own_folder.h"
#include "util/retry_pause.h"
#include "util/text.h"
#include "util/time_text.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

constexpr size_t LIMIT = 2'000'000;
constexpr const char* CHILD_ENV = "KL_LOG_TEST_CHILD";
constexpr int CHILD_RECORDS = 2000;

// When started by TwoProcessesAppendAtOnce, the executable is a writer of records, not a test
// run: it appends CHILD_RECORDS records of about 1000 bytes to the log and ends.
void run_child(const std::string& spec) {
    size_t bar = spec.find('|');
    std::string path = spec.substr(0, bar), name = spec.substr(bar + 1);
    platform::setup_logging(path, false);
    fs::path go = fs::path(path).parent_path() / "go";
    // A test that failed before it said "go" must not leave its writers waiting for ever.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!fs::exists(go)) {
        if (std::chrono::steady_clock::now() > give_up) std::_Exit(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string pad(970, 'x');
    for (int i = 0; i < CHILD_RECORDS; ++i)
        log_info("{} {:06} {}", name, i, pad);
}

const bool child_mode = [] {
    if (const char* spec = std::getenv(CHILD_ENV)) {
        run_child(spec);
        std::_Exit(0);
    }
    return false;
}();

// This test executable again, as a writer of records for `spec`.
#ifdef _WIN32
using Child = intptr_t;

Child start_child(const std::string& spec) {
    wchar_t exe[MAX_PATH];
    EXPECT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    _putenv_s(CHILD_ENV, spec.c_str());
    const Child child = _wspawnl(_P_NOWAIT, exe, exe, nullptr);
    _putenv_s(CHILD_ENV, "");
    EXPECT_NE(child, -1);
    return child;
}

::testing::AssertionResult ended_well(Child child) {
    int status = -1;
    if (_cwait(&status, child, 0) == -1) return ::testing::AssertionFailure() << "no child";
    if (status != 0) return ::testing::AssertionFailure() << "exit code " << status;
    return ::testing::AssertionSuccess();
}
#else
using Child = pid_t;

Child start_child(const std::string& spec) {
    std::vector<std::string> env = test::environment_with({{CHILD_ENV, spec}});
    const std::vector<char*> envp = test::null_ended(env);
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, exe, nullptr, nullptr, argv, envp.data()), 0);
    return pid;
}

::testing::AssertionResult ended_well(Child pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return ::testing::AssertionFailure() << "no child";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return ::testing::AssertionFailure() << status;
    return ::testing::AssertionSuccess();
}
#endif

class FixedClock : public Clock {
public:
    explicit FixedClock(std::chrono::system_clock::time_point t) : t_(t) {}
    std::chrono::system_clock::time_point wall_now() const override { return t_; }

private:
    std::chrono::system_clock::time_point t_;
};

class LogFile : public ::testing::Test {
protected:
    // One folder and one set-up for the whole process; "logs" does not exist beforehand.
    static const fs::path& log_path() {
        static TempDir dir;
        static const fs::path path = [] {
            fs::path p = dir / "logs" / "kestrelink.log";
            platform::setup_logging(p.string(), true);
            return p;
        }();
        return path;
    }

    void SetUp() override {
        path = log_path();
        for (int i = 0; i <= 6; ++i)
            remove_log(name(i));
    }
    void TearDown() override { set_clock(nullptr); }

    // The logger holds its file open; where a removed name stays until its last handle goes
    // (Wine, Windows before POSIX deletes), the file is moved aside first so the name is free.
    static void remove_log(const std::string& name) {
        const fs::path p = path_from_utf8(name), aside = path_from_utf8(name + ".removed");
        std::error_code ec;
        fs::rename(p, aside, ec);
        fs::remove(ec ? p : aside);
    }
    std::string name(int i) const { return i == 0 ? path.string() : path.string() + "." + std::to_string(i); }
    void append_raw(const std::string& bytes) { append_file(path.string(), bytes); }
    // Brings the file to `size` bytes with a filler that ends in a line break.
    void fill_to(size_t size) {
        size_t now = fs::exists(path) ? fs::file_size(path) : 0;
        ASSERT_GE(size, now + 2);
        append_raw(std::string(size - now - 2, 'f') + "\r\n");
    }

    fs::path path;
};

TEST_F(LogFile, RecordTextFormWithCrLfAndConsoleCopy) {
    FixedClock at(local_wall_time(2026, 12, 13, 7, 5, 9));
    set_clock(&at);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    log_info("Адаптер «{}»{}: {}", "Office", " (VPN)", "10.8.0.6/24");
    log_warning("Порт {} занят", 9101);
    log_error("Ошибка");
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(path),
              "13.12.2026 07:05:09 INFO Адаптер «Office» (VPN): 10.8.0.6/24\r\n"
              "13.12.2026 07:05:09 WARNING Порт 9101 занят\r\n"
              "13.12.2026 07:05:09 ERROR Ошибка\r\n");
    EXPECT_EQ(out,
              "13.12.2026 07:05:09 INFO Адаптер «Office» (VPN): 10.8.0.6/24\n"
              "13.12.2026 07:05:09 WARNING Порт 9101 занят\n"
              "13.12.2026 07:05:09 ERROR Ошибка\n");
    EXPECT_EQ(err, "");  // once set up, standard error is left alone
    EXPECT_EQ(format_record(Level::Warning, "x"), "13.12.2026 07:05:09 WARNING x");
}

TEST_F(LogFile, LineBreaksInsideARecordStayInItsOneLine) {
    FixedClock at(local_wall_time(2026, 12, 13, 7, 5, 9));
    set_clock(&at);
    ::testing::internal::CaptureStdout();
    log_error("Принтер не установлен: {}", "Access denied.\nAt line:1 char:1\r\n+ Add-Printer");
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(path),
              "13.12.2026 07:05:09 ERROR Принтер не установлен: Access denied.\\nAt line:1 char:1\\r\\n"
              "+ Add-Printer\r\n");
}

TEST_F(LogFile, WritingPastTheLimitKeepsFiveBackupsNewestFirst) {
    log_info("record 0");
    for (int k = 1; k <= 7; ++k) {
        fill_to(LIMIT - 10);
        log_info("record {}", k);
    }
    EXPECT_EQ(strip(read_file(path)).substr(20), "INFO record 7");
    for (int i = 1; i <= 5; ++i) {
        std::string backup = read_file(name(i));
        EXPECT_EQ(backup.substr(20, 13), "INFO record " + std::to_string(7 - i)) << name(i);
        EXPECT_EQ(backup.size(), LIMIT - 10) << name(i);
    }
    EXPECT_FALSE(fs::exists(name(6)));
}

TEST_F(LogFile, RotatesWhenSizePlusLineReachesTheLimit) {
    // Cyrillic letters take two bytes each: the limit counts bytes as written, CR LF included.
    const std::string message = "Принтер «Ёлка»";
    const size_t line = format_record(Level::Info, message).size() + 2;
    struct Case {
        size_t size_before;
        bool rotated;
    };
    const Case cases[] = {
        {LIMIT - line - 1, false},
        {LIMIT - line, true},
        {LIMIT - line + 1, true},
        {LIMIT + 500, true},
    };
    for (const auto& c : cases) {
        for (int i = 0; i <= 5; ++i)
            remove_log(name(i));
        fill_to(c.size_before);
        log_info("{}", message);
        EXPECT_EQ(fs::exists(name(1)), c.rotated) << c.size_before;
        EXPECT_EQ(fs::file_size(path), c.rotated ? line : c.size_before + line) << c.size_before;
    }
}

TEST_F(LogFile, RecordLongerThanTheLimitGoesWholeIntoAnEmptyFile) {
    std::string huge;
    while (huge.size() < LIMIT + 20)
        huge += "я";
    ::testing::internal::CaptureStdout();  // the console copy is not wanted in the test output
    log_info("{}", huge);
    std::string text = read_file(path);
    EXPECT_FALSE(fs::exists(name(1)));
    EXPECT_EQ(text.size(), format_record(Level::Info, huge).size() + 2);
    EXPECT_EQ(text.substr(text.size() - 4), "я\r\n");
    log_info("после");
    EXPECT_EQ(fs::file_size(name(1)), text.size());
    EXPECT_EQ(strip(read_file(path)).substr(20), "INFO после");
    // Into a file that is not empty it goes whole too, after the rotation.
    log_info("{}", huge);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(fs::file_size(path), text.size());
    EXPECT_EQ(strip(read_file(name(1))).substr(20), "INFO после");
}

TEST_F(LogFile, ReceiversGetEveryRecordAndNoneCanBreakLogging) {
    test::LogCapture capture;
    int thrower = add_log_handler([](Level, std::string_view) { throw std::runtime_error("receiver failed"); });
    int nested = add_log_handler([](Level level, std::string_view m) {
        if (level == Level::Error && m == "вложенная") return;
        if (m == "внешняя") log_error("вложенная");
    });
    log_info("внешняя");
    remove_log_handler(thrower);
    remove_log_handler(nested);
    EXPECT_TRUE(capture.has(Level::Info, "внешняя"));
    EXPECT_TRUE(capture.has(Level::Error, "вложенная"));
    std::string text = read_file(path);
    EXPECT_NE(text.find("INFO внешняя\r\n"), std::string::npos);
    EXPECT_NE(text.find("ERROR вложенная\r\n"), std::string::npos);
}

TEST_F(LogFile, SetupFailureReachesTheCaller) {
    TempDir dir;
    write_file(dir / "plain", "not a folder");
    EXPECT_THROW(platform::setup_logging((dir / "plain" / "x.log").string(), false), OsError);
}

// The program's writers take turns through a lock file that nobody else may open, from the call
// that made it on: any user may open the log and its folder, and take a lock on them.
TEST(LogWriters, TheirLockFileIsTheProgramsAlone) {
    TempDir dir;
    auto sink = platform::open_log_file((dir / "kestrelink.log").string());
    sink->emit("запись");
    EXPECT_EQ(test::owner_only_faults(dir / "kestrelink.log.lock"), std::vector<std::string>{});
    EXPECT_EQ(read_file(dir / "kestrelink.log"), "запись\r\n");
}

#ifndef _WIN32
// One of the program's writers stuck while it holds the lock stops no other for long.
TEST(LogWriters, AWriterThatKeepsTheLockHoldsAnotherBackAFewSecondsAtMost) {
    TempDir dir;
    auto sink = platform::open_log_file((dir / "kestrelink.log").string());
    sink->emit("первая");
    const int stuck = ::open((dir / "kestrelink.log.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(stuck, 0);
    ASSERT_EQ(::flock(stuck, LOCK_EX), 0);
    const auto started = std::chrono::steady_clock::now();
    sink->emit("вторая");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ::close(stuck);
    EXPECT_EQ(read_file(dir / "kestrelink.log"), "первая\r\nвторая\r\n");
}
#endif

// A reader that keeps the rotated files open (on Windows without sharing deletion, as any user
// may open the log's files) holds no record back: the rotation is given up at once, every record
// goes into the log, past its limit, and the rotation is tried again only once ROTATION_RETRY has
// passed since it failed, not for every record; then it is done.
TEST(LogRotation, FilesAReaderHoldsCostNoRecordNorWaitAndTheRotationIsTriedAgainLater) {
    TestClock still;
    still.stand_still();
    set_clock(&still);
    struct Restore {
        ~Restore() { set_clock(nullptr); }
    } restore;
    TempDir dir;
    const fs::path log = dir / "kestrelink.log";
    auto backup = [&](int i) { return dir / ("kestrelink.log." + std::to_string(i)); };
    std::string expected = std::string(LIMIT - 2, 'f') + "\r\n";
    write_file(log, expected);
    const std::unique_ptr<LogSink> sink = platform::open_log_file(log.string());
    std::vector<std::optional<test::BlockedFile>> held(platform::LOG_FILE_BACKUPS);
    for (int i = 1; i <= platform::LOG_FILE_BACKUPS; ++i)
        held[i - 1].emplace(backup(i), test::BlockedFile::Sharing::all_but_deletion);

    constexpr int RECORDS = 40;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < RECORDS; ++i) {
        sink->emit("запись " + std::to_string(i));
        expected += "запись " + std::to_string(i) + "\r\n";
    }
    // A rename waited for its holder some 60 ms, and the rotation was tried for every record.
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, RECORDS * std::chrono::milliseconds(15))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_TRUE(test::file_holds(log, expected));

    for (auto& h : held)
        h.reset();
    const std::pair<std::chrono::seconds, bool> later[] = {{ROTATION_RETRY - std::chrono::seconds(1), false},
                                                           {std::chrono::seconds(1), true}};
    for (const auto& [wait, rotates] : later) {
        SCOPED_TRACE(wait.count());
        still.advance(wait);
        const std::string record = "через " + std::to_string(wait.count()) + " с";
        sink->emit(record);
        if (rotates) {
            EXPECT_TRUE(test::file_holds(backup(1), expected));
            EXPECT_TRUE(test::file_holds(log, record + "\r\n"));
        } else {
            expected += record + "\r\n";
            EXPECT_TRUE(test::file_holds(log, expected));
            EXPECT_FALSE(fs::exists(backup(1)));
        }
    }
}

TEST_F(LogFile, TwoProcessesAppendAtOnceLoseAndSplitNothing) {
    TempDir dir;
    const std::string shared = (dir / "shared.log").string();
    std::vector<Child> children;
    for (const char* who : {"A", "B"})
        children.push_back(start_child(shared + "|child-" + who));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    write_file(dir / "go", "");
    for (const Child& child : children)
        ASSERT_TRUE(ended_well(child));
    // Oldest backup first, so that each writer's numbers must come out in order.
    std::map<std::string, int> next;
    for (int i = 5; i >= 0; --i) {
        fs::path file = i == 0 ? fs::path(shared) : fs::path(shared + "." + std::to_string(i));
        if (!fs::exists(file)) continue;
        std::string text = read_file(file);
        EXPECT_LT(text.size(), LIMIT) << file;
        ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find("\r\n", pos);
            std::string line = text.substr(pos, end - pos);
            pos = end + 2;
            ASSERT_EQ(line.size(), 20 + 5 + 8 + 7 + 970) << line.substr(0, 60);
            ASSERT_EQ(line.substr(19, 12), " INFO child-") << line.substr(0, 60);
            std::string who = line.substr(31, 1);
            EXPECT_EQ(to_int(line.substr(33, 6)), next[who]++) << who;
            ASSERT_EQ(line.substr(40), std::string(970, 'x'));
        }
    }
    EXPECT_EQ(next["A"], CHILD_RECORDS);
    EXPECT_EQ(next["B"], CHILD_RECORDS);
    EXPECT_TRUE(fs::exists(shared + ".1"));
}

// What someone else put at the log's name, where a role with the highest rights writes it
// (tests/util/file_planted_test.cpp for the other writes), leading to `theirs` where it leads
// anywhere; why this system could not make it.
struct Planted {
    const char* name;
    int refused;  // the errno value of the refusal
    std::optional<std::string> (*plant)(const fs::path& at, const fs::path& theirs);
};

const std::string THEIRS = "байты, что не программы\n";

const Planted PLANTED[] = {
    {"Link", ELOOP,
     [](const fs::path& at, const fs::path& theirs) -> std::optional<std::string> {
         if (!test::plant_link(theirs, at)) return test::NO_LINKS;
         return std::nullopt;
     }},
    {"SecondName", EMLINK,
     [](const fs::path& at, const fs::path& theirs) -> std::optional<std::string> {
         fs::create_hard_link(theirs, at);
         return std::nullopt;
     }},
    {"AnotherUsersFile", EPERM,
     [](const fs::path& at, const fs::path&) {
         write_file(at, THEIRS);
         return test::give_to_other_owner(at);
     }},
};

class LogFilePlanted : public ::testing::TestWithParam<Planted> {
protected:
    TempDir tmp;
    const fs::path theirs = tmp / "чужое", data = tmp / "данные", at = data / "kestrelink.log";
    const std::string path = utf8_of(at);

    void SetUp() override {
        write_file(theirs, THEIRS);
        fs::create_directories(data);
    }
};

// A log opened there is refused, naming it.
TEST_P(LogFilePlanted, OpeningIsRefused) {
    if (const std::optional<std::string> why = GetParam().plant(at, theirs)) GTEST_SKIP() << *why;
    try {
        platform::open_log_file(path);
        ADD_FAILURE() << "opened";
    } catch (const OsError& e) {
        EXPECT_EQ(e.code, GetParam().refused) << e.what();
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_file(theirs), THEIRS);
    if (!fs::is_symlink(at)) {
        EXPECT_EQ(read_file(at), THEIRS);
    }
}

// A log already open whose own file has left the name (a folder someone else put at the data
// folder's path holds none of the log's files) writes its records into no file while the name
// is taken, standard output alone getting them, and into a file made anew once it is free.
TEST_P(LogFilePlanted, RecordsGoNowhereWhileTheNameIsTaken) {
    const std::unique_ptr<LogSink> log = platform::open_log_file(path);
    log->emit("первая");
    fs::rename(at, data / "moved.log");
    if (const std::optional<std::string> why = GetParam().plant(at, theirs)) GTEST_SKIP() << *why;
    log->emit("вторая");
    EXPECT_EQ(read_file(theirs), THEIRS);
    EXPECT_EQ(read_file(data / "moved.log"), "первая\r\n");
    if (!fs::is_symlink(at)) {
        EXPECT_EQ(read_file(at), THEIRS);
    }
    fs::remove(at);
    log->emit("третья");
    EXPECT_EQ(read_file(at), "третья\r\n");
    EXPECT_EQ(read_file(theirs), THEIRS);
}

// In the folder a role holds as its own only an administrator adds names: one who keeps a copy
// of the log by a hard link leaves it the program's own, and both names get every record; a
// rotation moves the name on, and the copy keeps what it held.
TEST_F(LogFilePlanted, ACopyByAHardLinkInTheHeldFolderGetsEveryRecord) {
    const platform::FolderHandle folder = platform::FolderHandle::own(utf8_of(data), platform::NotOwn::refuse);
    write_file(at, "прежняя\r\n");
    fs::create_hard_link(at, data / "kestrelink.копия");
    const std::unique_ptr<LogSink> log = platform::open_log_file(folder.files(), "kestrelink.log");
    log->emit("новая");
    EXPECT_EQ(read_file(data / "kestrelink.копия"), "прежняя\r\nновая\r\n");
    EXPECT_EQ(read_file(at), "прежняя\r\nновая\r\n");
    log->emit(std::string(platform::LOG_FILE_LIMIT, 'x'));
    EXPECT_EQ(fs::file_size(at), platform::LOG_FILE_LIMIT + 2);
    EXPECT_EQ(read_file(data / "kestrelink.log.1"), "прежняя\r\nновая\r\n");
    EXPECT_EQ(read_file(data / "kestrelink.копия"), "прежняя\r\nновая\r\n");
}

#ifndef _WIN32
// The log of a role that holds its data folder goes on into the folder held, its rotations and
// its lock file too, once an administrator renamed the folder under it and someone put a folder
// of their own at its name: nothing is written there.
TEST_F(LogFilePlanted, ALogInTheHeldFolderNeverWritesIntoWhatStandsAtItsName) {
    const std::unique_ptr<LogSink> log = [&] {
        const platform::FolderHandle folder = platform::FolderHandle::own(utf8_of(data), platform::NotOwn::refuse);
        return platform::open_log_file(folder.files(), "kestrelink.log");
    }();
    log->emit("первая");
    const fs::path away = data.parent_path() / "away";
    fs::rename(data, away);
    fs::create_directory(data);
    log->emit(std::string(platform::LOG_FILE_LIMIT, 'x'));
    log->emit("третья");
    EXPECT_TRUE(fs::is_empty(data)) << "written into what stands at the folder's name";
    EXPECT_EQ(read_file(away / "kestrelink.log.2"), "первая\r\n");
    EXPECT_EQ(read_file(away / "kestrelink.log.1"), std::string(platform::LOG_FILE_LIMIT, 'x') + "\r\n");
    EXPECT_EQ(read_file(away / "kestrelink.log"), "третья\r\n");
}
#endif

INSTANTIATE_TEST_SUITE_P(AtTheName, LogFilePlanted, ::testing::ValuesIn(PLANTED),
                         [](const ::testing::TestParamInfo<Planted>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kestrelink
