/*
 * Puts recording programs in place of system tools and answers for them from files on disk. The
 * test process and the tools share nothing but the state folder: an answer becomes a folder of
 * small files there, a started tool looks its rule up and logs itself in a numbered folder, and
 * calls() reads those folders back. A tool exists only after its first answer, so answers come
 * before the code under test runs. For a call meant to hang, wait_held() sees it waiting, the test
 * looks at what it wants, and release() lets it finish.
 */
#include "support/stand_in_tools.h"

#include <cstdlib>
#include <string_view>

#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/file_open.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/program_path.h"
#endif

namespace kestrelink::test {

namespace fs = std::filesystem;

namespace {

// The state beside the tools: .stand-in/calls/<n>/ per call (pid, started on Windows, tool, argv as NUL-ended
// texts, script, env/<name>, input, held, release) and .stand-in/rules/<tool>/<k>/ or
// .../default/ (match, out, err, code, hold, reads_input, out_from, writes, written). A call claims its number by
// creating its folder, which is atomic, so overlapping calls never share one.
const char* const RECORDING_STAND_IN = R"SH(#!/bin/sh
n="${0##*/}"
s="${0%/*}/.stand-in"
i=1
until mkdir "$s/calls/$i" 2>/dev/null; do
    [ -d "$s/calls" ] || exit 125
    i=$((i + 1))
done
c="$s/calls/$i"
echo $$ > "$c/pid"
printf '%s' "$n" > "$c/tool"
: > "$c/argv"
for a in "$@"; do printf '%s\0' "$a" >> "$c/argv"; done
printf '%s' "$*" > "$c/script"
p=
for a in "$@"; do
    case "$p" in
    -Command) printf '%s' "$a" > "$c/script" ;;
    -EncodedCommand) printf '%s' "$a" | base64 -d | iconv -f UTF-16LE -t UTF-8 > "$c/script" ;;
    esac
    p="$a"
done
mkdir "$c/env"
while IFS= read -r v; do
    printenv "$v" > "$c/env/$v" || rm -f "$c/env/$v"
done < "$s/record_env"
text="$(cat "$c/script")"
r="$s/rules/$n/default"
k=1
while [ -d "$s/rules/$n/$k" ]; do
    m="$(cat "$s/rules/$n/$k/match")"
    case "$text" in *"$m"*) r="$s/rules/$n/$k"; break ;; esac
    k=$((k + 1))
done
[ -e "$r/reads_input" ] && cat > "$c/input"
if [ -e "$r/hold" ]; then
    : > "$c/held"
    until [ -e "$c/release" ]; do sleep 0.01; done
fi
[ -f "$r/writes" ] && cp "$r/written" "$(cat "$r/writes")"
if [ -f "$r/out_from" ]; then
    cat "$(cat "$r/out_from")" 2>/dev/null
else
    cat "$r/out"
fi
[ -f "$r/err" ] && cat "$r/err" >&2
exit "$(cat "$r/code" 2>/dev/null || echo 0)"
)SH";

#ifdef _WIN32
// The stand-in program is built beside the test programs.
fs::path stand_in_program() {
    // The buffer takes the longest path Windows can give; the returned length then cuts off the
    // unused rest.
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return fs::path(self).parent_path() / "stand_in_tool.exe";
}
#endif

// The old folder goes first because the tool tests several of these files by their mere presence:
// a `hold` left from an earlier answer would make the next call wait although the new answer does
// not ask for it.
void write_rule(const fs::path& rule, const StandInTools::Answer& a) {
    fs::remove_all(rule);
    write_file(rule / "out", a.out);
    write_file(rule / "err", a.err);
    write_file(rule / "code", std::to_string(a.code));
    if (a.hold) write_file(rule / "hold", "");
    if (a.reads_input) write_file(rule / "reads_input", "");
    if (!a.out_from.empty()) write_file(rule / "out_from", utf8_of(a.out_from));
    if (!a.writes.empty()) {
        write_file(rule / "writes", utf8_of(a.writes));
        write_file(rule / "written", a.written);
    }
}

// Splits recorded arguments and keeps empty ones: "a\0\0b\0" gives "a", "" and "b". The NUL ends
// an item rather than parting two, so nothing follows the last one. A last item without its NUL
// still counts.
std::vector<std::string> nul_ended(std::string_view bytes) {
    std::vector<std::string> items;
    for (size_t start = 0, end; start < bytes.size(); start = end + 1) {
        end = bytes.find('\0', start);
        if (end == std::string_view::npos) end = bytes.size();
        items.emplace_back(bytes.substr(start, end - start));
    }
    return items;
}

// printenv ends the value with a line break of its own.
std::string printed_value(std::string text) {
    // One line break at the most is taken, so a value that itself ends in one keeps it.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

fs::path write_stand_in(const fs::path& dir, const std::string& name, const std::string& script) {
    const fs::path tool = dir / name;
    write_file(tool, script);
    // Mode 0755: the system starts a script by its name only with the execute bit set.
    fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return tool;
}

// A limit of 100 ms gives 20, one of 4 s gives 0.5. Both counts become floating point before the
// division, so fractions survive; `limit` must be above zero.
double factor_to_outlast_start(std::chrono::nanoseconds limit) {
    constexpr std::chrono::nanoseconds START_ROOM = std::chrono::seconds(2);
    return static_cast<double>(START_ROOM.count()) / static_cast<double>(limit.count());
}

// The present PATH is kept behind `dir`, so other programs are still found, and a second call puts
// its folder before the first one's.
void put_first_on_path(ScopedEnv& env, const fs::path& dir) {
    const char* path = std::getenv("PATH");
#ifdef _WIN32
    env.set("PATH", utf8_of(dir) + ";" + (path ? path : ""));
#else
    env.set("PATH", dir.string() + ":" + (path ? path : "/usr/bin:/bin"));
#endif
}

// `state_` is built from `dir_`, which is declared before it and so is ready. The calls folder and
// the list of variables must exist before a tool runs: the script ends with 125 without the
// folder, and reads the list even when it is empty.
StandInTools::StandInTools(ScopedEnv& env, fs::path dir) : dir_(std::move(dir)), state_(dir_ / ".stand-in") {
    fs::create_directories(calls_dir());
    fs::create_directories(state_ / "rules");
    write_file(state_ / "record_env", "");
    put_first_on_path(env, dir_);
#ifdef _WIN32
    platform::set_tool_folder_for_tests(fs::absolute(dir_).wstring());
#endif
}

// PATH is not touched here: it goes back when the ScopedEnv goes. The tools and their records stay
// on disk.
StandInTools::~StandInTools() {
#ifdef _WIN32
    platform::set_tool_folder_for_tests({});
#endif
}

fs::path StandInTools::tool_file(const std::string& tool) const {
#ifdef _WIN32
    return dir_ / (tool + ".exe");
#else
    return dir_ / tool;
#endif
}

fs::path StandInTools::calls_dir() const {
    return state_ / "calls";
}

fs::path StandInTools::rules_dir(const std::string& tool) const {
    return state_ / "rules" / tool;
}

// A tool already in place is left as it is; new answers change only its rules.
void StandInTools::install(const std::string& tool) {
#ifdef _WIN32
    if (!fs::exists(tool_file(tool))) fs::copy_file(stand_in_program(), tool_file(tool));
#else
    if (!fs::exists(tool_file(tool))) write_stand_in(dir_, tool, RECORDING_STAND_IN);
#endif
    fs::create_directories(rules_dir(tool));
}

// Takes the first free number: with rules 1 and 2 there, the new one becomes 3. The script stops
// looking at the first missing number, so the numbers must run without a gap.
void add_answer_rule(const fs::path& rules, const std::string& text, const StandInTools::Answer& a) {
    size_t k = 1;
    while (fs::exists(rules / std::to_string(k)))
        ++k;
    // Written under another name and moved in whole, so a running call never sees half a rule.
    const fs::path part = rules / ("new-" + std::to_string(k));
    write_rule(part, a);
    // Comes after write_rule, which would have removed it with the folder.
    write_file(part / "match", text);
    fs::rename(part, rules / std::to_string(k));
}

// A second answer replaces the first one, while the rules of answer_when stay and still go before
// it.
void StandInTools::answer(const std::string& tool, const Answer& a) {
    install(tool);
    write_rule(rules_dir(tool) / "default", a);
}

void StandInTools::answer_when(const std::string& tool, const std::string& text, const Answer& a) {
    install(tool);
    add_answer_rule(rules_dir(tool), text, a);
}

// Records of past calls stay, so calls() still lists them. A later answer installs the tool anew,
// with its rules numbered from 1 again.
void StandInTools::remove(const std::string& tool) {
    fs::remove(tool_file(tool));
    fs::remove_all(rules_dir(tool));
}

// Replaces the earlier list instead of adding to it. Each name needs its line break, since the
// shell's read loop would skip a last line without one.
void StandInTools::record_env(const std::vector<std::string>& names) {
    std::string lines;
    for (const std::string& name : names)
        lines += name + "\n";
    write_file(state_ / "record_env", lines);
}

// Goes up from the first call not forgotten: with `forgotten_` at 2 and four calls made, calls 3
// and 4 come back at indexes 0 and 1. It stops at the first number without a `pid`. The other
// files are checked one by one because a call still running may not have written them yet.
std::vector<StandInTools::Call> StandInTools::calls() const {
    std::vector<Call> all;
    for (size_t i = forgotten_ + 1;; ++i) {
        const fs::path c = calls_dir() / std::to_string(i);
        if (!fs::exists(c / "pid")) break;
        Call call;
        call.pid = static_cast<pid_t>(std::stol(read_file(c / "pid")));
        if (fs::exists(c / "started")) call.started = std::stoull(read_file(c / "started"));
        if (fs::exists(c / "tool")) call.tool = read_file(c / "tool");
        if (fs::exists(c / "argv")) call.args = nul_ended(read_file(c / "argv"));
        if (fs::exists(c / "script")) call.script = read_file(c / "script");
        if (fs::exists(c / "input")) call.input = read_file(c / "input");
        // A variable that was unset has no file and so no entry; one set to nothing has an entry
        // with an empty text.
        if (fs::exists(c / "env"))
            for (const fs::directory_entry& e : fs::directory_iterator(c / "env"))
                call.env[e.path().filename().string()] = printed_value(read_file(e.path()));
        all.push_back(std::move(call));
    }
    return all;
}

// Goes by the folder alone, not by `pid`, so a call that has only just claimed its number is
// forgotten too.
void StandInTools::forget_calls() {
    // Calls take their numbers in order from 1, each the first folder that is still free.
    while (fs::exists(calls_dir() / std::to_string(forgotten_ + 1)))
        ++forgotten_;
}

// A call counts from its `held` file until its `release` file. Forgotten calls are skipped, so a
// held call must be released before forget_calls(), or release() no longer reaches it. The order
// is whatever the folder listing gives.
std::vector<fs::path> StandInTools::held() const {
    std::vector<fs::path> waiting;
    for (const fs::directory_entry& e : fs::directory_iterator(calls_dir())) {
        const std::string number = e.path().filename().string();
        if (std::stoul(number) <= forgotten_) continue;
        if (fs::exists(e.path() / "held") && !fs::exists(e.path() / "release")) waiting.push_back(e.path());
    }
    return waiting;
}

// Counts the calls waiting at the same moment; those already released do not add to `n`.
bool StandInTools::wait_held(size_t n, std::chrono::milliseconds limit) const {
    return wait_until([&] { return held().size() >= n; }, limit);
}

// The file stays, so a call is released for good, but one that starts to wait later needs another
// release().
void StandInTools::release() {
    for (const fs::path& call : held())
        write_file(call / "release", "");
}

}  // namespace kestrelink::test
