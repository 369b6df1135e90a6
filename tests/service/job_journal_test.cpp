#include "service/job_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/blocked_file.h"
#include "support/log_capture.h"
#include "support/outsiders.h"
#include "support/printer_records.h"
#include "support/temp_dir.h"
#include "util/clock.h"
#include "util/file_open.h"
#include "util/retry_pause.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::file_holds;
using test::TempDir;

// A journal just past its limit, in whole lines.
std::string full_journal() {
    const std::string line = std::string(998, 'j') + "\r\n";
    std::string out;
    while (out.size() <= JOURNAL_LIMIT)
        out += line;
    return out;
}

class JournalWorld : public ::testing::Test {
protected:
    void SetUp() override {
        still.stand_still();
        set_clock(&still);
    }
    void TearDown() override { set_clock(nullptr); }

    std::string line_of(const JobRecord& job) const { return json_dump(to_json(job)) + "\r\n"; }

    TestClock still;
    TempDir dir;
    const fs::path path = dir / "jobs.jsonl";
    const fs::path older = dir / "jobs.jsonl.1";
    test::LogCapture logs;
};

// A rotation that a reader's open file refuses (on Windows one of jobs.jsonl.1 that does not share
// deletion; on Linux a folder there, as nothing else refuses root the rename) costs no record:
// each goes into jobs.jsonl, past the limit; the failure is said once, and the rotation is tried
// again only once ROTATION_RETRY has passed since it last failed, and then done.
TEST_F(JournalWorld, ARefusedRotationCostsNoRecordAndIsTriedAgainLater) {
    enum What { hold, let_go, wait, record };
    struct Step {
        What what;
        std::chrono::seconds seconds = 0s;
        bool rotates = false;  // a record: the file moves to ".1" before it
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"let go once the pause has passed",
         {{hold}, {record}, {record}, {wait, 3s}, {record}, {let_go}, {wait, 7s}, {record, 0s, true}, {record}}},
        {"let go before the pause is over",
         {{hold}, {record}, {let_go}, {wait, 9s}, {record}, {wait, 1s}, {record, 0s, true}}},
        {"held past the pause: refused again, said once",
         {{hold},
          {record},
          {wait, 10s},
          {record},
          {wait, 10s},
          {record},
          {let_go},
          {record},
          {wait, 10s},
          {record, 0s, true}}},
        {"never held", {{record, 0s, true}, {record}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(older);
        std::string now = full_journal(), moved;
        test::write_file(path, now);
        JobJournal journal(utf8_of(path));
        journal.load();
        const size_t warned_before = logs.count("Журнал заданий не сменён: ");
        std::optional<test::BlockedFile> reader;
        int n = 0;
        bool refused = false;
        for (const Step& s : c.steps) {
            if (s.what == hold) {
                reader.emplace(older, test::BlockedFile::Sharing::all_but_deletion);
                refused = true;
            } else if (s.what == let_go) {
                reader.reset();
            } else if (s.what == wait) {
                still.advance(s.seconds);
            } else {
                const JobRecord job = test::job_record(static_cast<uint64_t>(++n));
                journal.add(job);
                if (s.rotates) moved = std::exchange(now, std::string());
                now += line_of(job);
                EXPECT_TRUE(file_holds(path, now)) << "after record " << n;
            }
        }
        EXPECT_TRUE(file_holds(older, moved));
        EXPECT_EQ(logs.count("Журнал заданий не сменён: "), warned_before + (refused ? 1 : 0));
        EXPECT_EQ(journal.newest(1).at(0).size, static_cast<uint64_t>(n));
    }
    EXPECT_FALSE(logs.has(Level::Error, "Не записал журнал заданий")) << "no record lost";
}

// The journal is the program's account's alone from the call that makes it, whether the first
// record or a rotation makes it: no user can open it, hence none can hold it. One that an earlier
// version left readable to all, and its older generation, are narrowed at the start, every byte
// kept.
TEST_F(JournalWorld, TheJournalIsTheProgramsAccountsAloneAndAReadableOneIsNarrowedWhole) {
    struct Case {
        const char* name;
        std::string before, older_before;  // "" for no file
    };
    const std::string readable = json_dump(to_json(test::job_record(7))) + "\r\n";
    const Case cases[] = {
        {"made by the first record", "", ""},
        {"made by a rotation", full_journal(), ""},
        {"both left readable by an earlier version", readable, "{\"older\": 1}\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path);
        fs::remove_all(older);
        if (!c.before.empty()) test::write_file(path, c.before);
        if (!c.older_before.empty()) test::write_file(older, c.older_before);
        JobJournal journal(utf8_of(path));
        journal.load();
        for (const fs::path& f : {path, older}) {
            if (fs::exists(f)) EXPECT_EQ(test::owner_only_faults(f), std::vector<std::string>{}) << f;
        }
        if (c.before == readable) {
            EXPECT_TRUE(file_holds(path, readable));
            EXPECT_TRUE(file_holds(older, c.older_before));
            EXPECT_EQ(journal.newest(5).size(), 1u);
        }
        const JobRecord job = test::job_record(8);
        journal.add(job);
        EXPECT_EQ(test::owner_only_faults(path), std::vector<std::string>{});
        EXPECT_TRUE(file_holds(path, (c.before.size() > JOURNAL_LIMIT ? "" : c.before) + line_of(job)));
    }
    EXPECT_FALSE(logs.has(Level::Warning, "могут читать все"));
}

}  // namespace
}  // namespace kestrelink
