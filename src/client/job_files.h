#pragma once
// Admin job files: how the window hands a printer installation or removal to a second,
// elevated run of the program and reads its answer. The job file "kl-job-<unique>.json" in the
// user's temporary folder carries the AdminJob; the elevated run answers in the result file
// beside it ("kl-job-<unique>.out.json").
//
//   // the window, on a worker thread
//   Json r = elevated_job(self_cmd(), "--add-printer", spec);  // {"ok": true, "title", "driver"}
//   // the elevated run: kestrelink --add-printer <job> <result>
//   return run_job_file(action, job, result);                  // 0, or 1 with {"ok": false, ...}
//
// elevated_job answers the elevated run's object unchanged whatever its exit code, or itself
// {"ok": false, "error": ...} when the start failed or no result can be opened; both files are
// gone when it returns or throws (removal errors ignored). It throws OsError when the client
// folder or the job file cannot be made (a job file already made then stays), ValidationError
// for a result that is no JSON, and what run_elevated throws.
//
// run_job_file catches every error of the job itself, logs it ("<action>: <message>") and
// answers it in the result file beside the job file; it writes no other file. The temporary folder is the user's, so
// neither file is reached through a link planted at its name: the job file is refused (ELOOP), and whatever sits at the
// result's name is removed (a link itself, never its target) before a new file is made. An
// error while writing the result passes to the caller.
#include <string>
#include <utility>
#include <vector>

#include "common/admin_job.h"
#include "common/admin_job_result.h"
#include "util/json.h"

namespace kestrelink {

inline constexpr const char* ELEVATION_DECLINED = "нужны права администратора — установка отменена";
inline constexpr const char* ENDED_WITH_CODE = "установка завершилась с кодом ";
// The elevated run's refusal of a result path that is not the one its job file gives.
inline constexpr const char* RESULT_ELSEWHERE =
    "результат пишется только рядом с файлом задания, под его именем — задание не выполнено";

// `exe_cmd`: the program's path and the arguments that go before an option.
Json elevated_job(const std::pair<std::string, std::vector<std::string>>& exe_cmd, const std::string& action,
                  const Json& spec);
// The same with the job and the answer as records; the answer is read as from_json(AdminJobResult)
// reads it.
AdminJobResult elevated_job(const std::pair<std::string, std::vector<std::string>>& exe_cmd, const std::string& action,
                            const AdminJob& spec);

// The exit code of the elevated run: 0, or 1 when the job failed. `inp` must name a job file
// ("kl-job-<unique>.json") and `out` must be result_path(inp), written the same way: any other
// pair is refused with RESULT_ELSEWHERE in the log, 1, no job run and no file written. The answer
// goes into the folder the job was read from, through the handle that read it.
int run_job_file(const std::string& action, const std::string& inp, const std::string& out);

// The result file of a job file: its path without the last five characters (".json") and
// ".out.json" instead.
std::string result_path(const std::string& job_path);

}  // namespace kestrelink
