// The job record: the journal line's text both ways, and the lines it refuses to read.
#include "common/job_record.h"

#include <gtest/gtest.h>

#include "util/errors.h"

namespace kestrelink {
namespace {

// Journal lines as the service writes them (without their CR LF).
const char* const LINES[] = {
    R"({"t": "05.03.2026 14:07:09", "printer": "Кухня", "proto": "RAW", "peer": "192.168.1.20", "size": 18432, )"
    R"("ok": true, "info": "задание №17"})",
    R"({"t": "05.03.2026 14:08:00", "printer": "Склад", "proto": "LPD", "peer": "10.1.1.2", "size": 5, )"
    R"j("ok": false, "info": "WritePrinter: нет бумаги (код 5)"})j",
};

// Comparing the dumped text, not the parsed values, also pins the key order and the spacing of a
// journal line.
TEST(JobRecord, JournalLinesReadAndWriteBackByteForByte) {
    for (const char* line : LINES)
        EXPECT_EQ(json_dump(to_json(json_parse(line).get<JobRecord>())), line);

    // The same record as the first line, built from its fields, so a pair of mistakes that cancel
    // out between reading and writing would still show.
    const JobRecord job{.t = "05.03.2026 14:07:09",
                        .printer = "Кухня",
                        .proto = "RAW",
                        .peer = "192.168.1.20",
                        .size = 18432,
                        .ok = true,
                        .info = "задание №17"};
    EXPECT_EQ(json_dump(to_json(job)), LINES[0]);
    EXPECT_EQ(to_json(job).get<JobRecord>(), job);
}

// Unlike the lenient readers of hand-edited settings, this one converts nothing: "5" is no size
// and 1 is no truth value.
TEST(JobRecord, LinesThatAreNoRecordAreRefused) {
    struct Case {
        const char* line;
        std::string error;
    };
    // Each line breaks one thing, so the expected text shows which check refused it. A missing key
    // is reported by its quoted name alone; a wrong type gets a sentence naming the key. The size
    // must be a whole number from 0, which is why "5", -1 and 1.5 share one message.
    const Case cases[] = {
        {R"([1, 2])", "запись — не объект JSON"},
        {R"({"t": "x", "printer": "p", "proto": "RAW", "peer": "1", "ok": true, "info": ""})", "'size'"},
        {R"({"t": "x", "printer": "p", "proto": "RAW", "peer": "1", "size": "5", "ok": true, "info": ""})",
         "«size» — не целое число от 0"},
        {R"({"t": "x", "printer": "p", "proto": "RAW", "peer": "1", "size": -1, "ok": true, "info": ""})",
         "«size» — не целое число от 0"},
        {R"({"t": "x", "printer": "p", "proto": "RAW", "peer": "1", "size": 1.5, "ok": true, "info": ""})",
         "«size» — не целое число от 0"},
        {R"({"t": "x", "printer": "p", "proto": "RAW", "peer": "1", "size": 5, "ok": 1, "info": ""})",
         "«ok» — не true и не false"},
        {R"({"t": 1, "printer": "p", "proto": "RAW", "peer": "1", "size": 5, "ok": true, "info": ""})",
         "«t» — не текст"},
    };
    for (const Case& c : cases) {
        try {
            json_parse(c.line).get<JobRecord>();
            // Reached only when the read did not throw; without it an accepted line would pass
            // unnoticed.
            ADD_FAILURE() << c.line;
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), c.error) << c.line;
        }
    }
}

}  // namespace
}  // namespace kestrelink
