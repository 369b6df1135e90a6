#pragma once
// The small routines the shared folders stand on, on the service's side and in the window alike:
// the PowerShell runner of every folder change, share names, access codes, passwords of the
// hidden client accounts and the id of a client computer. None keeps state; all may run on any
// thread.
//
//   ps_exec(Folders::_ps_share(name, path));                // throws with PowerShell's message
//   ps_exec(script, {{"KL_FOLDER_PW", new_password()}});  // secrets only through the environment
//
// ps_exec throws RuntimeError (the script failed; its text is the last line PowerShell wrote),
// TimeoutError (the child outlived its limit and was killed; not a RuntimeError, on purpose) and
// OsError (PowerShell could not be started). The other routines never fail on any text.
// computer_name() lives in common/computer.h, _psq() in util/psq.h.
#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrelink {

// The rights a folder can give, in the order the windows offer them: the stored key and the
// label shown for it.
struct FolderRights {
    std::string_view key;
    std::string_view label;
};
inline constexpr std::array<FolderRights, 2> RIGHTS{{{"read", "только чтение"}, {"change", "чтение и запись"}}};

// The characters a share name may not hold: the control characters and 17 others.
inline constexpr std::string_view BAD_SHARE_CHARS = R"([\x00-\x1f\\/\[\]:|<>+=;,?*"$%])";

using PsEnv = std::vector<std::pair<std::string, std::string>>;

// Runs `script` inside the wrapper that makes PowerShell write UTF-8 and stop at the first error,
// with `env` added to the child's environment, and answers its standard output as it came (bad
// UTF-8 as U+FFFD, nothing trimmed). The limit is nominal (scaled by the program's clock).
std::string ps_exec(const std::string& script, const PsEnv& env = {},
                    std::chrono::seconds timeout = std::chrono::seconds(180));

// A valid share name made of any text: at most 80 characters, possibly empty.
std::string clean_share_name(std::string_view s);

// A new access code: four digits, "-", four digits.
std::string new_code();
// The decimal digits of a typed code (of any script, as they are); everything else goes.
std::string _code_digits(std::string_view s);

// A new 20-character password with at least one upper-case and one lower-case letter, one digit
// and one of "-_.#+", and nothing else.
std::string new_password();

// The ClientId of a client key: 16 lower-case hexadecimal digits, the same on every computer.
std::string key_hash(std::string_view client_key);

}  // namespace kestrelink
