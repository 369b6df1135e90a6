#include "folders/folder_util.h"

#include "platform/processes.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/lasting.h"
#include "util/psq.h"
#include "util/random.h"
#include "util/sha.h"
#include "util/text.h"
#include "util/unicode_regex.h"

namespace kestrelink {

namespace {

// Without the closing "exit 0" a script whose last command ran with -ErrorAction
// SilentlyContinue and found nothing would end with code 1, as if it had failed.
const char* const WRAPPER_HEAD =
    "[Console]::OutputEncoding=[Text.Encoding]::UTF8; $ErrorActionPreference='Stop'; "
    "$ProgressPreference='SilentlyContinue'\n"
    "try {\n";
const char* const WRAPPER_TAIL =
    "\nexit 0\n"
    "} catch { [Console]::Error.WriteLine($_.Exception.Message); exit 1 }";

constexpr size_t ERROR_CUT = 400;
constexpr size_t SHARE_NAME_CUT = 80;

const std::string_view DIGITS = "0123456789";
// The pools of a password; Windows' complexity rule wants three of them, every password has all.
const std::string_view POOLS[] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", DIGITS, "-_.#+"};
constexpr size_t PASSWORD_LENGTH = 20;

// Never changed: every server must derive the same ClientId, and with it the same account name,
// from one client key.
const std::string_view KEY_LABEL = "kestrelink-client:";

// The message of a failed run: the last line PowerShell wrote (the wrapper's catch writes the
// exception's message last).
std::string failure_message(const platform::RunResult& r) {
    std::string text = strip(decode_utf8_lossy(r.err));
    if (text.empty()) text = strip(decode_utf8_lossy(r.out));
    std::string last;
    for (const std::string& line : splitlines(text)) {
        std::string trimmed = strip(line);
        if (!trimmed.empty()) last = std::move(trimmed);
    }
    if (last.empty()) return "PowerShell: код " + std::to_string(r.exit_code);
    return cp_left(last, ERROR_CUT);
}

std::string collapse_spaces(std::string_view s) {
    std::u32string out;
    bool in_run = false;
    for (char32_t c : to_u32(s)) {
        if (is_space(c)) {
            if (!in_run) out += U' ';
            in_run = true;
        } else {
            out += c;
            in_run = false;
        }
    }
    return from_u32(out);
}

}  // namespace

std::string ps_exec(const std::string& script, const PsEnv& env, std::chrono::seconds timeout) {
    platform::RunOptions options;
    options.timeout = timeout;
    options.env = env;
    const platform::RunResult r =
        platform::processes().run(encoded_ps_argv(WRAPPER_HEAD + script + WRAPPER_TAIL), options);
    if (r.exit_code != 0) throw RuntimeError(failure_message(r));
    return decode_utf8_lossy(r.out);
}

std::string clean_share_name(std::string_view s) {
    static Lasting<Regex> bad(BAD_SHARE_CHARS, false);
    // Each bad character becomes a blank of its own; the runs of blanks then become one.
    std::string name = strip(collapse_spaces(bad.get().replace_all(s, " ")));
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    return cp_left(name, SHARE_NAME_CUT);
}

std::string new_code() {
    const std::string d = random_choice(DIGITS, 8);
    return d.substr(0, 4) + "-" + d.substr(4);
}

std::string _code_digits(std::string_view s) {
    // \D is everything outside the Unicode category Nd, so digits of every script stay.
    static Lasting<Regex> not_digit(R"(\D)", false);
    return not_digit.get().replace_all(s, "");
}

std::string new_password() {
    std::string all;
    std::string chars;
    for (std::string_view pool : POOLS) {
        chars += random_choice(pool, 1);
        all += pool;
    }
    chars += random_choice(all, PASSWORD_LENGTH - chars.size());
    // Fisher-Yates, so the guaranteed characters may stand anywhere.
    for (size_t i = chars.size() - 1; i > 0; --i)
        std::swap(chars[i], chars[random_below(i + 1)]);
    return chars;
}

std::string key_hash(std::string_view client_key) {
    std::string labelled(KEY_LABEL);
    labelled += client_key;
    return sha256_hex(labelled).substr(0, 16);
}

}  // namespace kestrelink
