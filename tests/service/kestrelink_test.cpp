/*
 * Builds service objects over a temporary data folder and checks the job list they hold, the
 * journal they write, their log lines and what they hand to the spooler. Tests that depend on
 * stored state put it in the configuration or the journal file before start(), and a second
 * start() over the same folder plays the restart that reads the journal back. Jobs go in through
 * add_job or submit and are read back through jobs_copy, newest first, while the journal holds
 * them oldest first. The submit tests run against a scripted spooler, except the last one, which
 * uses the platform's own from fifty threads.
 */
#include "service/kestrelink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <map>
#include <thread>

#include "common/record_fields.h"
#include "fakes/fake_spooler.h"
#include "service/kestrelink_world.h"
#include "support/printer_records.h"
#include "support/spool_writer.h"
#include "support/test_printers.h"
#include "util/conversions.h"
#include "util/unicode_regex.h"

namespace kestrelink::test {
namespace {

namespace fs = std::filesystem;

// Gives the journal text of job i without its line end, so that callers can add CR LF, cut the
// text or leave it open.
std::string record_line(int i) {
    return json_dump(to_json(test::job_record(i)));
}

// Reduces jobs to their sizes in list order. The tests give their jobs distinct sizes, so this one
// sequence shows both which records are there and how they are ordered.
std::vector<long long> sizes(const std::vector<JobRecord>& jobs) {
    std::vector<long long> out;
    for (const JobRecord& j : jobs)
        out.push_back(static_cast<long long>(j.size));
    return out;
}

// Inheriting the world lets the tests name cfg, logs, dir and k directly. GoogleTest builds a new
// fixture for each test, so no journal or configuration carries over from one to the next.
class KestrelinkTest : public ::testing::Test, public KestrelinkWorld {};

TEST_F(KestrelinkTest, ConstructionTakesTheMachineIdAndPreparesFolders) {
    // Both keys are removed before start(), so the empty objects found afterwards can only come
    // from the construction.
    cfg->data.erase("folders");
    cfg->data.erase("folder_clients");
    Kestrelink& k = start();
    EXPECT_EQ(k.host_id(), "5f0c2a1e-guid");
    EXPECT_EQ(cfg->data["folders"], Json::object());
    EXPECT_EQ(cfg->data["folder_clients"], Json::object());
    EXPECT_FALSE(k.stop().is_set());
    EXPECT_TRUE(k.present().empty());
    EXPECT_TRUE(k.jobs_copy(JOBS_KEPT).empty());
}

TEST_F(KestrelinkTest, UpdaterFeedComesFromTheSettingOrTheBuiltInFeed) {
    struct Case {
        Json setting;
        std::string feed;
    };
    // An empty string, null and a number all lead to the built-in feed; a real address is kept but
    // loses its trailing slash.
    const Case cases[] = {
        {"", FEED},
        {nullptr, FEED},
        {5, FEED},
        {"https://updates.example.test/kl/", "https://updates.example.test/kl"},
    };
    for (const Case& c : cases) {
        cfg->data["update_feed"] = c.setting;
        EXPECT_EQ(start().updater.feed(), c.feed) << json_dump(c.setting);
    }
}

// Each case: the journal's lines (by number, 1-based) that are damaged, and how.
TEST_F(KestrelinkTest, JournalReloadKeepsTheLastThreeHundredLinesNewestFirst) {
    struct Case {
        std::string what;
        std::map<int, std::string> damaged;  // line number -> its text instead of a record
        bool cut_last = false;               // the last line ends inside the record, no line end
    };
    const Case cases[] = {
        {"all valid", {}},
        {"damaged",
         {{705, ""},
          {800, record_line(800).substr(0, 40)},
          {900, "\xff\xfe not text"},
          {950, "[1, 2]"},
          {600, "{broken"}},
         true},
    };
    for (const Case& c : cases) {
        std::string text;
        for (int i = 1; i <= 1000; ++i) {
            auto it = c.damaged.find(i);
            text += it != c.damaged.end() ? it->second : record_line(i);
            if (i < 1000 || !c.cut_last) text += "\r\n";
        }
        if (c.cut_last) text.resize(text.size() - 10);
        write_file(JOBS_PATH(), text);

        std::vector<long long> expected;
        for (int i = 1000; i > 700; --i)
            if (!c.damaged.count(i) && !(c.cut_last && i == 1000)) expected.push_back(i);
        // start() destroys the previous service object, so the reference has to be taken again in
        // each turn.
        Kestrelink& k = start();
        EXPECT_EQ(sizes(k.jobs_copy(1000)), expected) << c.what;
        EXPECT_TRUE(logs.records().empty()) << c.what;
    }
}

TEST_F(KestrelinkTest, MissingOrUnreadableJournalStartsEmptyAndSilent) {
    Kestrelink& k = start();
    EXPECT_TRUE(k.jobs_copy(JOBS_KEPT).empty());
    // A directory under the journal's name makes the path exist but unreadable as a file, whereas
    // the first start() met no such path at all.
    fs::create_directory(JOBS_PATH());
    EXPECT_TRUE(start().jobs_copy(JOBS_KEPT).empty());
    EXPECT_TRUE(logs.records().empty());
}

TEST_F(KestrelinkTest, JobLineAndLogLineAreExact) {
    Kestrelink& k = start();
    k.add_job("Кухня", "RAW", "192.168.1.20", 18432, true, "задание №17");
    k.add_job("Склад", "LPD", "10.1.1.2", 5, false, "WritePrinter: нет бумаги (код 5)");

    const auto jobs = k.jobs_copy(10);
    ASSERT_EQ(jobs.size(), 2u);
    // The list is newest first, so the job added first is at index 1. The times come from the
    // running clock; the test checks the form of one and then builds the expected text from both.
    const std::string t1 = jobs[1].t, t2 = jobs[0].t;
    EXPECT_TRUE(Regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)", false).full_match(t1)) << t1;
    // The comparison covers the whole file: key order, the blanks after commas and colons,
    // Cyrillic written unescaped, CR LF after each record, and the older record first.
    EXPECT_EQ(journal(), "{\"t\": \"" + t1 +
                             "\", \"printer\": \"Кухня\", \"proto\": \"RAW\", \"peer\": \"192.168.1.20\", "
                             "\"size\": 18432, \"ok\": true, \"info\": \"задание №17\"}\r\n"
                             "{\"t\": \"" +
                             t2 +
                             "\", \"printer\": \"Склад\", \"proto\": \"LPD\", \"peer\": \"10.1.1.2\", "
                             "\"size\": 5, \"ok\": false, \"info\": \"WritePrinter: нет бумаги (код 5)\"}\r\n");
    EXPECT_TRUE(logs.has(Level::Info, "RAW OK от 192.168.1.20 → «Кухня»: 18432 байт, задание №17"));
    EXPECT_TRUE(logs.has(Level::Error, "LPD ОШИБКА от 10.1.1.2 → «Склад»: 5 байт, WritePrinter: нет бумаги (код 5)"));
}

TEST_F(KestrelinkTest, JournalRotatesOnlyPastTheLimit) {
    struct Case {
        uintmax_t size;
        bool rotates;
    };
    // The limit applies to the file's size before the append. Exactly 5,000,000 bytes still take
    // another record, and one byte more moves the file to ".1" first.
    for (const Case& c : {Case{5'000'000, false}, Case{5'000'001, true}}) {
        const std::string before(c.size, 'x');
        write_file(JOBS_PATH(), before);
        // An older ".1" is already there, so the rotating case also shows that it is replaced, and
        // the other case that it is left untouched.
        write_file(JOBS_PATH() + ".1", "older generation");
        Kestrelink& k = start();
        k.add_job("P", "RAW", "10.0.0.9", 1, true, "задание №1");
        // Serialising the record from the list gives the exact journal line, its time included, so
        // the time need not be known beforehand.
        const std::string line = json_dump(to_json(k.jobs_copy(1).at(0))) + "\r\n";
        if (c.rotates) {
            EXPECT_EQ(journal(), line);
            EXPECT_EQ(read_file(JOBS_PATH() + ".1"), before);
        } else {
            // The file ended inside a line: the record starts a line of its own.
            EXPECT_EQ(journal(), before + "\r\n" + line);
            EXPECT_EQ(read_file(JOBS_PATH() + ".1"), "older generation");
        }
    }
}

// A crash or a full disk during an append leaves the journal's last line cut: the next record
// must survive the next start all the same.
TEST_F(KestrelinkTest, RecordAfterACutLineSurvivesTheRestart) {
    const std::string whole = record_line(1) + "\r\n" + record_line(2) + "\r\n";
    const std::string cut = record_line(3);
    struct Case {
        std::string what, journal;
        std::vector<long long> reloaded;  // sizes after the restart, newest first
        std::string between;              // what the new record follows, after the old text
    };
    // A cut record is lost but must not take the next one with it, so CR LF goes in before the new
    // record. In the second case, find() gives a byte offset, and adding 1 keeps only the first of
    // the two UTF-8 bytes of "К". After a lone CR, record 3 is complete and survives as well. A
    // bare LF already counts as a line end, so nothing is inserted there.
    const Case cases[] = {
        {"cut inside the record", whole + cut.substr(0, 50), {99, 2, 1}, "\r\n"},
        {"cut inside a character", whole + cut.substr(0, cut.find("Кухня") + 1), {99, 2, 1}, "\r\n"},
        {"cut between CR and LF", whole + cut + "\r", {99, 3, 2, 1}, "\r\n"},
        {"whole", whole, {99, 2, 1}, ""},
        {"bare LF", record_line(1) + "\n", {99, 1}, ""},
        {"empty", "", {99}, ""},
    };
    for (const Case& c : cases) {
        write_file(JOBS_PATH(), c.journal);
        start().add_job("Кухня", "RAW", "10.0.0.1", 99, true, "задание №99");
        // Here k is the fixture's pointer, which start() has just set. The text must be taken
        // before the next start() replaces that object.
        const std::string added = json_dump(to_json(k->jobs_copy(1).at(0))) + "\r\n";
        EXPECT_EQ(journal(), c.journal + c.between + added) << c.what;
        EXPECT_EQ(sizes(start().jobs_copy(10)), c.reloaded) << c.what;
    }
}

TEST_F(KestrelinkTest, UnwritableJournalKeepsTheJobInMemoryAndLogs) {
    Kestrelink& k = start();
    // The directory is made after start(), so loading is undisturbed and it is the append that
    // fails.
    fs::create_directory(JOBS_PATH());
    k.add_job("P", "RAW", "10.0.0.9", 3, true, "задание №4");
    ASSERT_EQ(k.jobs_copy(5).size(), 1u);
    EXPECT_EQ(k.jobs_copy(5)[0].info, "задание №4");
    // The text after the colon depends on the system's error, so only the fixed beginning is
    // given.
    EXPECT_TRUE(logs.has(Level::Error, "Не записал журнал заданий: "));
    EXPECT_TRUE(logs.has(Level::Info, "RAW OK от 10.0.0.9 → «P»: 3 байт, задание №4"));
}

TEST_F(KestrelinkTest, ThreeHundredFirstJobDropsTheOldestButTheJournalKeepsAll) {
    Kestrelink& k = start();
    for (int i = 1; i <= 301; ++i)
        k.add_job("P", "RAW", "10.0.0.9", i, true, "задание");
    // Asking for 1000 shows that the bound of 300 belongs to the list and not to the argument.
    // Sizes 1 to 301 number the jobs, so the newest is 301 and the oldest left is 2.
    const auto jobs = k.jobs_copy(1000);
    ASSERT_EQ(jobs.size(), 300u);
    EXPECT_EQ(jobs.front().size, 301u);
    EXPECT_EQ(jobs.back().size, 2u);
    EXPECT_EQ(splitlines(journal()).size(), 301u);
}

// The fake spooler is a member of the derived fixture, so it exists before a test body calls
// start().
class SubmitTest : public KestrelinkTest {
protected:
    FakeSpooler spooler;
};

TEST_F(SubmitTest, RecordsWhatTheSpoolerAnswers) {
    struct Case {
        std::string what;
        // Maps the name of a spooler call to the error code it fails with; an empty map lets the
        // calls succeed.
        std::map<std::string, int> fail;
        std::optional<std::string> docname;
        std::string proto;
        std::string document;  // as the spooler got it
        bool ok;
    };
    // A missing name and an empty title both fall back to the protocol and the peer. When
    // OpenPrinter fails no document is begun, so the spooler has no name to show.
    const Case cases[] = {
        {"RAW without a name", {}, std::nullopt, "RAW", "RAW от 192.168.1.20", true},
        {"LPD with an empty title", {}, "", "LPD", "LPD от 192.168.1.20", true},
        {"LPD with a title", {}, "Счёт №5.pdf", "LPD", "Счёт №5.pdf", true},
        {"write fails", {{"WritePrinter", 28}}, std::nullopt, "RAW", "RAW от 192.168.1.20", false},
        {"open fails", {{"OpenPrinter", 1801}}, std::nullopt, "RAW", "", false},
    };
    Kestrelink& k = start();
    for (const Case& c : cases) {
        spooler.fail = c.fail;
        // Cleared for each case, so that a name left by an earlier case cannot pass for this
        // one's, above all where the open fails.
        spooler.doc_name.clear();
        spooler.job_id = 17;
        k.submit("HP LaserJet", JobData(std::string(100, 'z')), c.proto, "192.168.1.20", c.docname);
        const Json job = to_json(k.jobs_copy(1).at(0));
        EXPECT_EQ(spooler.doc_name, c.document) << c.what;
        EXPECT_EQ(job["ok"], c.ok) << c.what;
        EXPECT_EQ(job["size"], 100) << c.what;
        EXPECT_EQ(job["proto"], c.proto) << c.what;
        if (c.ok) {
            EXPECT_EQ(job["info"], "задание №17") << c.what;
            EXPECT_TRUE(logs.has(Level::Info, c.proto + " OK от 192.168.1.20 → «HP LaserJet»: 100 байт, задание №17"));
        } else {
            const std::string info = job["info"];
            // Checks that the reason names the failed call and its code, and leaves the wording
            // around them free.
            EXPECT_NE(info.find(c.fail.begin()->first), std::string::npos) << info;
            EXPECT_NE(info.find(std::to_string(c.fail.begin()->second)), std::string::npos) << info;
            EXPECT_TRUE(logs.has(Level::Error, "RAW ОШИБКА от 192.168.1.20 → «HP LaserJet»: 100 байт, " + info))
                << c.what;
        }
    }
    // Failed submissions are recorded too, so the list holds one entry per case.
    EXPECT_EQ(k.jobs_copy(100).size(), std::size(cases));
}

// A job that could not be kept whole is recorded as failed with its reason and never reaches
// the spooler: no part of it passes for the whole job.
TEST_F(SubmitTest, ALostJobIsRecordedAsFailedAndNotPrinted) {
    Kestrelink& k = start();
    // The size in the record is the size announced for the lost job, 104857600 bytes or 100 MiB,
    // although no bytes are held.
    const std::string why = "задание не напечатано: не удалось сохранить его целиком — [Errno 28] No space left";
    k.submit("HP", JobData::lost(104857600, why), "RAW", "192.168.1.20");
    EXPECT_TRUE(spooler.calls.empty());
    const Json job = to_json(k.jobs_copy(1).at(0));
    EXPECT_EQ(job["ok"], false);
    EXPECT_EQ(job["size"], 104857600);
    EXPECT_EQ(job["info"], why);
    EXPECT_NE(journal().find("\"ok\": false"), std::string::npos);
    EXPECT_TRUE(logs.has(Level::Error, "RAW ОШИБКА от 192.168.1.20 → «HP»: 104857600 байт, " + why));
}

TEST_F(SubmitTest, EmptyJobChangesNothing) {
    Kestrelink& k = start();
    k.submit("HP", JobData(""), "RAW", "192.168.1.20");
    EXPECT_TRUE(spooler.calls.empty());
    EXPECT_TRUE(k.jobs_copy(10).empty());
    // Neither the construction nor an empty job creates the journal file.
    EXPECT_FALSE(fs::exists(JOBS_PATH()));
    EXPECT_TRUE(logs.records().empty());
}

TEST_F(SubmitTest, FileJobReachesTheSpoolerWhole) {
    std::string bytes;
    // Because 7 is odd, i * 7 runs through all 256 byte values in every 256 steps. The document
    // therefore holds zero bytes and line ends, which a text-mode or zero-terminated copy would
    // damage.
    for (int i = 0; i < 300'000; ++i)
        bytes += static_cast<char>(i * 7);
    write_file(dir / "job.prn", bytes);
    Kestrelink& k = start();
    k.submit("HP", JobData::from_file((dir / "job.prn").string()), "RAW", "10.0.0.3");
    EXPECT_EQ(spooler.received, bytes);
    EXPECT_EQ(k.jobs_copy(1).at(0).size, 300'000u);
}

TEST_F(SubmitTest, TitleBecomesTheDisplayName) {
    struct Case {
        Json settings;  // the printer's entry, null: none
        std::string shown;
    };
    const Case cases[] = {
        {{{"title", "  Кухня \t"}}, "Кухня"},
        {{{"title", "   "}}, "HP LaserJet"},
        {{{"title", ""}}, "HP LaserJet"},
        {{{"port", 9100}}, "HP LaserJet"},
        {nullptr, "HP LaserJet"},
    };
    Kestrelink& k = start();
    // The settings change while the same service object lives on, so display_name has to look at
    // the configuration at each call. Resetting the printers first keeps a previous title out of
    // the next case.
    for (const Case& c : cases) {
        cfg->data["printers"] = Json::object();
        if (!c.settings.is_null()) cfg->data["printers"]["HP LaserJet"] = c.settings;
        EXPECT_EQ(k.display_name("HP LaserJet"), c.shown) << json_dump(c.settings);
        k.submit("HP LaserJet", JobData("x"), "RAW", "10.0.0.7");
        EXPECT_EQ(k.jobs_copy(1).at(0).printer, c.shown);
        EXPECT_TRUE(logs.has("→ «" + c.shown + "»"));
    }
}

// The real spooler of this platform, which takes documents from many threads at once.
TEST_F(KestrelinkTest, FiftyThreadsSubmittingAtOnceEachRecordedOnce) {
    TestPrinters printers;
    printers.list(Json::array({test::spool_printer("P1", "USB001", "D")}));
    Kestrelink& k = start();

    constexpr int N = 50;
    // Each thread waits here until all 50 have arrived, so that their submissions overlap as much
    // as possible.
    std::latch go(N);
    std::vector<std::thread> threads;
    for (int i = 0; i < N; ++i) {
        // i is captured by value because the loop goes on changing it. The references stay valid
        // because the threads are joined within this test.
        threads.emplace_back([&, i] {
            go.arrive_and_wait();
            k.submit("P1", JobData(std::string(1000 + i, 'a')), "RAW", "10.0.0." + std::to_string(i));
        });
    }
    for (auto& t : threads)
        t.join();

    std::map<std::string, int> in_list, in_journal;
    for (const Json& j : list_json(k.jobs_copy(1000))) {
        EXPECT_EQ(j["ok"], true) << json_dump(j);
        ++in_list[j["peer"]];
    }
    const std::string text = journal();
    size_t start = 0, lines = 0;
    // Steps from one CR LF to the next. start ends at the size of the text only if the last record
    // has its line end too.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2, ++lines) {
        const Json j = json_parse(std::string_view(text).substr(start, end - start));
        EXPECT_EQ(j["size"], 1000 + std::stoi(j["peer"].get<std::string>().substr(7)));
        ++in_journal[j["peer"]];
    }
    EXPECT_EQ(start, text.size());
    EXPECT_EQ(lines, static_cast<size_t>(N));
    ASSERT_EQ(in_list.size(), static_cast<size_t>(N));
    ASSERT_EQ(in_journal.size(), static_cast<size_t>(N));
    for (auto& [peer, n] : in_list)
        EXPECT_EQ(n, 1) << peer;
    for (auto& [peer, n] : in_journal)
        EXPECT_EQ(n, 1) << peer;
}

}  // namespace
}  // namespace kestrelink::test
