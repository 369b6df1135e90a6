#include "service/job_journal.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/owner_alone.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/file_replace.h"
#include "util/file_writer.h"
#include "util/log.h"
#include "util/text.h"

namespace kestrelink {

namespace {

// Whether the journal ends inside a line. A byte that cannot be read counts as such: an empty
// line costs nothing, a glued record costs two. Measured through the file read: the name may lead
// elsewhere by now.
bool ends_inside_line(const FilePlace& path) {
    const std::optional<MeasuredFile> journal = open_own_measured(path);
    if (!journal) return true;
    if (journal->size == 0) return false;
    std::FILE* const f = journal->file.get();
    char last = 0;
    if (!seek_file(f, static_cast<long long>(journal->size - 1)) || std::fread(&last, 1, 1, f) != 1) return true;
    return last != '\n';
}

// The journal keeps one older generation: past the limit the file moves to ".1" (replacing
// the previous one) and the record starts a new file. A rotation that fails costs no record: on
// Windows any reader of jobs.jsonl or jobs.jsonl.1 that does not share deletion refuses the
// rename (the files are the program's account's alone, but a journal of an earlier version was
// not), so the record goes into the file as it is, which grows past the limit meanwhile, and the
// rotation is tried again once `rotation` is due. `rotation_error`: why a rotation failed, when
// that failure starts a run of them (to be logged once).
void append_journal(const FilePlace& path, const std::string& line, RetryPause& rotation, std::string& rotation_error) {
    // An append cut short (a crash, a full disk) leaves the last line without its end: the
    // record must not be glued to it, or both read as one damaged line and are lost.
    std::string_view line_end;
    // A folder in the journal's place is refused by the append, in the system's words.
    if (const std::optional<FileFacts> facts = file_facts(path); facts && !facts->folder) {
        const uint64_t size = facts->size;
        bool rotated = false;
        if (size > JOURNAL_LIMIT && rotation.due()) {
            try {
                replace_file_now_or_throw(path, path.with_suffix(".1"));
                rotated = true;
                rotation.succeeded();
            } catch (const OsError& e) {
                if (rotation.failed()) rotation_error = e.what();
            }
        }
        if (!rotated && ends_inside_line(path)) line_end = "\r\n";
    }
    // Made for the program's account alone: no user may open the journal, so none can hold it.
    FileWriter out(path, OpenMode::append_owner_only);
    out.write(std::string(line_end) + line);
    out.finish();
}

// A journal that others may read, as an earlier version left it, is narrowed (platform/owner_alone.h):
// no record is lost, and nobody opens it afresh. One that cannot be narrowed now (held, on Windows,
// or kept by an administrator under a second name) stays as it is; its records are written on,
// and the next rotation begins a journal of the program's account alone.
void narrow_if_readable(const FilePlace& path) {
    try {
        platform::give_to_owner_alone(path);
    } catch (const std::exception& e) {
        log_warning("Журнал заданий {} могут читать все: {}", path.subject(), e.what());
    }
}

// The last `n` lines of `text`.
std::vector<std::string_view> last_lines(std::string_view text, size_t n) {
    std::vector<std::string_view> lines = text_lines(text);
    if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
    return lines;
}

}  // namespace

JobJournal::JobJournal(const OwnFolder& folder, const std::string& name) : file_(OwnFile::in(folder, name)) {}

JobJournal::JobJournal(const std::string& path) : file_(OwnFile::by_path(path)) {}

void JobJournal::load() {
    {
        std::lock_guard file(file_lock_);
        narrow_if_readable(file_.place());
        narrow_if_readable(file_.place(".1"));
    }
    std::string text;
    try {
        text = read_own_file(file_.place());
    } catch (const OsError&) {
        return;  // a journal that is missing or cannot be read holds no jobs
    }
    std::lock_guard hold(lock_);
    for (std::string_view line : last_lines(text, JOBS_KEPT)) {
        // Cut lines, bytes that are not UTF-8 and anything but a record are skipped alone, so
        // a damaged journal never keeps the service from starting.
        try {
            jobs_.push_front(json_parse(line).get<JobRecord>());
        } catch (const std::exception&) {
            continue;
        }
        if (jobs_.size() > JOBS_KEPT) jobs_.pop_back();
    }
}

void JobJournal::add(const JobRecord& job) {
    const std::string line = json_dump(to_json(job)) + "\r\n";
    std::string journal_error, rotation_error;
    {
        std::lock_guard file(file_lock_);
        {
            std::lock_guard hold(lock_);
            jobs_.push_front(job);
            if (jobs_.size() > JOBS_KEPT) jobs_.pop_back();
        }
        try {
            append_journal(file_.place(), line, rotation_, rotation_error);
        } catch (const std::exception& e) {
            journal_error = e.what();
        }
    }
    // Logged outside the lock: the logger's own file work must not hold up other jobs.
    if (!rotation_error.empty())
        log_warning("Журнал заданий не сменён: {} — записи идут в прежний файл, смена повторится позже",
                    rotation_error);
    if (!journal_error.empty()) log_error("Не записал журнал заданий: {}", journal_error);
}

std::vector<JobRecord> JobJournal::newest(size_t n) const {
    std::lock_guard hold(lock_);
    const size_t count = std::min(n, jobs_.size());
    return std::vector<JobRecord>(jobs_.begin(), jobs_.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace kestrelink
