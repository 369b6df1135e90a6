#pragma once
// The record of received print jobs: the newest ones in memory, newest first, and every one as
// a line of the journal file (jobs.jsonl), which keeps one older generation (jobs.jsonl.1).
// Thread-safe: connection threads add while the status and the panel page copy.
//
// Use:
//     JobJournal journal(data_folder, JOBS_FILE);
//     journal.load();                                 // the newest JOBS_KEPT lines of the file
//     journal.add(job);                               // front of the list and a line of the file
//     std::vector<JobRecord> recent = journal.newest(200);
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "common/job_record.h"
#include "util/json.h"
#include "util/own_folder.h"
#include "util/retry_pause.h"

namespace kestrelink {

// How many records the list holds; older ones live on in the file only.
inline constexpr size_t JOBS_KEPT = 300;
// Past this many bytes the file moves aside before the next record is written.
inline constexpr uintmax_t JOURNAL_LIMIT = 5'000'000;

class JobJournal {
public:
    // `name` in the folder object `folder` (through a handle of its own on it): the service's.
    JobJournal(const OwnFolder& folder, const std::string& name);
    // The journal at the path text `path`: one no role holds a folder of (tests).
    explicit JobJournal(const std::string& path);
    JobJournal(const JobJournal&) = delete;
    JobJournal& operator=(const JobJournal&) = delete;

    // A journal or its older generation that others may read (an earlier version made them so)
    // is first given the program's account's rights alone through a new file with the same
    // bytes; one that cannot be (held) is logged and stays as it is.
    // Puts the file's last JOBS_KEPT lines at the front of the list, the last line first. Lines
    // that are no job record (cut, not UTF-8, no JSON, or no record by from_json(JobRecord))
    // are skipped here, once; a missing or unreadable file changes nothing. Silent either way,
    // and never throws for the file.
    void load();
    // Puts the job at the front, dropping the oldest past JOBS_KEPT, and appends it to the file
    // as one line; a file past JOURNAL_LIMIT bytes first moves to "<path>.1". A rotation that
    // fails never costs the record: it is written into the file as it is, the failure logged as a
    // warning once per run of failures, and the rotation tried again once ROTATION_RETRY has
    // passed. The file is made for the program's account alone (OpenMode::append_owner_only). A
    // file error is logged as "Не записал журнал заданий: <error>" once the file is released;
    // the record stays in the list. Records are in the same order in the list and the file; the
    // list is never held while the file is written, so newest() does not wait for the disk.
    void add(const JobRecord& job);
    // The `n` newest records, newest first.
    std::vector<JobRecord> newest(size_t n) const;

private:
    const OwnFile file_;
    std::mutex file_lock_;                 // the file, and the order of records; taken before lock_
    RetryPause rotation_{ROTATION_RETRY};  // under file_lock_
    mutable std::mutex lock_;              // jobs_
    std::deque<JobRecord> jobs_;
};

}  // namespace kestrelink
