#pragma once
// The window's thin layer over the user's stored logons and drive letters (platform/drives.h):
// the Russian text of a drive-mapping failure, the Credential Manager entry that holds the account
// a sharing computer handed out, the state of one letter, the letters free for a new connection,
// and whether the window runs with the full half of a split UAC logon. Nothing here keeps state;
// everything may run on any thread.
//
//   save_credential("10.0.0.5", "PC-1\\klc_0a1b", password);  // OsError when refused
//   const auto [unc, state] = drive_state("Z");                // state "connected", "unavailable", "none"
//   throw RuntimeError("Windows не подключил " + unc + ": " + _wnet_error(code));
//
// Only save_credential throws.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrelink {

// Hints for the Win32 errors of drive mapping that users meet, in the order they are checked.
struct WnetHint {
    uint32_t code;
    const char* hint;
};
extern const std::array<WnetHint, 9> WNET_HINTS;

// The comment every stored credential carries.
inline constexpr const char* CREDENTIAL_COMMENT = "Kestrelink: сетевые папки";

// "hint (system text, код N)", or "system text (код N)" for a number without a hint.
std::string _wnet_error(uint32_t code);

// Stores user and password for the computer at `target` (an address, no backslashes), replacing
// what was stored for it; the password as UTF-16LE without a terminating zero. A refusal throws
// OsError "не сохранил вход в диспетчере учётных данных: " + the system's text.
void save_credential(const std::string& target, const std::string& user, const std::string& password);
// Never fails, also when nothing is stored.
void delete_credential(const std::string& target);

// (remote name, state) of a letter without colon: (UNC, "connected"), (remembered UNC,
// "unavailable"), else ("", "none").
std::pair<std::string, std::string> drive_state(const std::string& letter);

// The letters, Z down to D, that no drive uses and Windows does not remember.
std::vector<std::string> free_letters();

// True only for the full token of a split logon; false on any failure.
bool elevated_split_token();

}  // namespace kestrelink
