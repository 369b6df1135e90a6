#include "client/ps.h"

#include <chrono>
#include <cstdint>

#include "platform/processes.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/text.h"

namespace kestrelink {

namespace {

const char* const SCRIPT_PREFIX = "[Console]::OutputEncoding=[Text.Encoding]::UTF8; $ErrorActionPreference='Stop'; ";

constexpr std::chrono::seconds QUERY_TIMEOUT{180};
constexpr std::chrono::seconds CHANGE_TIMEOUT{600};

// The code excerpt, its underline, the position line of an English or a Russian Windows, and
// the category and id lines of an error record.
const std::string_view SKIPPED_STARTS[] = {"+ ", "At line", "строка:", "CategoryInfo", "FullyQualifiedErrorId", "~"};

constexpr size_t ERROR_CUT = 400;

struct Finished {
    uint32_t exit_code;
    std::string out, err;
};

Finished run_script(const std::string& script, std::chrono::seconds limit) {
    platform::RunOptions options;
    options.timeout = limit;
    platform::RunResult r = platform::processes().run(
        {"powershell", "-NoProfile", "-NonInteractive", "-Command", SCRIPT_PREFIX + script}, options);
    return {r.exit_code, decode_utf8_lossy(r.out), decode_utf8_lossy(r.err)};
}

bool skipped(std::string_view line) {
    for (std::string_view start : SKIPPED_STARTS)
        if (line.starts_with(start)) return true;
    return false;
}

}  // namespace

Json _ps_json(const std::string& script) {
    Finished f = run_script(script, QUERY_TIMEOUT);
    const std::string out = strip(f.out);
    if (f.exit_code != 0) {
        const std::string err = strip(f.err);
        throw RuntimeError(_clean_ps_error(err.empty() ? out : err));
    }
    if (out.empty()) return nullptr;
    return json_parse(out);
}

std::string _ps(const std::string& script) {
    Finished f = run_script(script, CHANGE_TIMEOUT);
    if (f.exit_code != 0) {
        const std::string err = strip(f.err);
        throw RuntimeError(_clean_ps_error(err.empty() ? f.out : err));
    }
    return f.out;
}

// The line may quote what another computer named (a driver PowerShell did not find), so it is
// escaped as it leaves the runner, whatever box or record shows it.
std::string _clean_ps_error(std::string_view err) {
    for (const std::string& line : splitlines(err)) {
        const std::string text = strip(line);
        if (!text.empty() && !skipped(text)) return one_line(cp_left(text, ERROR_CUT));
    }
    return one_line(cp_left(err, ERROR_CUT));
}

}  // namespace kestrelink
