/*
 * Carries a printer job to an elevated process and back through two files. elevated_job writes the
 * job, starts the program elevated, waits and reads the answer; run_job_file, in that second
 * process, reads the job, runs it and writes the answer. Both sides derive the answer's name with
 * result_path, so they must agree on it.
 */
#include "client/job_files.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "client/elevation.h"
#include "client/printers.h"
#include "common/constants.h"
#include "platform/folder_handle.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/log.h"

namespace kestrelink {

namespace {

namespace fs = std::filesystem;

// Removes the job's files when it ends, however it ends.
struct JobFiles {
    std::string job, result;
    ~JobFiles() {
        std::error_code ignored;
        fs::remove(path_from_utf8(job), ignored);
        fs::remove(path_from_utf8(result), ignored);
    }
};

constexpr std::string_view JOB_PREFIX = "kl-job-", JOB_SUFFIX = ".json";

bool is_job_name(const std::string& name) {
    // Strictly longer than the 7 characters of the prefix plus the 5 of the suffix, so
    // "kl-job-.json", with nothing between them, is refused.
    return name.size() > JOB_PREFIX.size() + JOB_SUFFIX.size() && name.starts_with(JOB_PREFIX) &&
           name.ends_with(JOB_SUFFIX);
}

void write_result(const platform::FolderHandle& folder, const std::string& name, const AdminJobResult& answer) {
    platform::NewFile file = folder.replace_file(name);
    file.write(json_dump(to_json(answer)));
    file.close();
}

}  // namespace

std::string result_path(const std::string& job_path) {
    // "kl-job-7.json" has 13 characters: the first 8 stay, giving "kl-job-7.out.json". The size
    // check keeps the subtraction from wrapping around on shorter text.
    return job_path.substr(0, job_path.size() < 5 ? 0 : job_path.size() - 5) + ".out.json";
}

Json elevated_job(const std::pair<std::string, std::vector<std::string>>& exe_cmd, const std::string& action,
                  const Json& spec) {
    const auto& [exe, leading] = exe_cmd;
    JobFiles files;
    files.job = write_new_file(utf8_of(path_from_utf8(temporary_folder()) / "kl-job-"), ".json", json_dump(spec));
    files.result = result_path(files.job);

    std::vector<std::string> args = leading;
    args.insert(args.end(), {action, files.job, files.result});
    const int64_t code = run_elevated(exe, args);
    if (code == -1) return to_json(AdminJobResult{.ok = false, .error = ELEVATION_DECLINED});
    std::string text;
    try {
        text = read_file(files.result);
    } catch (const OsError&) {
        // The code matters only here, without a readable result: a run still going at the timeout,
        // for example, gives a message ending in 259.
        return to_json(AdminJobResult{.ok = false, .error = ENDED_WITH_CODE + std::to_string(code)});
    }
    return json_parse(text);
}

AdminJobResult elevated_job(const std::pair<std::string, std::vector<std::string>>& exe_cmd, const std::string& action,
                            const AdminJob& spec) {
    return elevated_job(exe_cmd, action, to_json(spec)).get<AdminJobResult>();
}

// The elevated run writes one file only: the answer beside the job file it read, under the name
// that file gives it. An administrator who approves a command line that names any other path is
// told so, and nothing is done or written.
int run_job_file(const std::string& action, const std::string& inp, const std::string& out) {
    if (out != result_path(inp) || !is_job_name(utf8_of(path_from_utf8(inp).filename()))) {
        log_error("{}: {}", action, RESULT_ELSEWHERE);
        return 1;
    }
    const auto [folder, job_name] = platform::FolderHandle::open_parent(inp);
    AdminJobResult answer;
    int code = 0;
    try {
        const auto spec = json_parse(folder.read_file(job_name)).get<AdminJob>();
        // Any action other than "--add-printer" means removal here, so a new action needs its own
        // branch.
        answer = action == "--add-printer" ? add_printer(spec) : remove_printer(spec);
    } catch (...) {
        std::string message;
        try {
            // Rethrown so that one handler can sort the types: an exception outside std::exception
            // has no text and gets a fixed message.
            throw;
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
            message = "неизвестная ошибка";
        }
        log_error("{}: {}", action, message);
        answer = AdminJobResult{.ok = false, .error = message};
        code = 1;
    }
    // result_path works on the bare name too, so the answer stays inside the folder already open.
    write_result(folder, result_path(job_name), answer);
    return code;
}

}  // namespace kestrelink
