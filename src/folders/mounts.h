#pragma once
// Another computer's shared folder as a drive letter of the signed-in user: connect (the access
// code goes to that computer's service, which answers with an account and a fresh password; the
// account goes into the Credential Manager under the computer's address; Windows connects the
// share), reconnect from the stored logon, and disconnect (the sharing computer is told, so it
// takes this user's grant back). Each call blocks on the network and on Windows: run it on a
// worker thread, never on the window's.
//
//   const Json r = mount(gui, server, folder, "1234-5678", "Z");  // {"ok", "letter", "unc", "note"}
//   unmount(gui, "Z");                                           // {"ok": true}
//   save_gui_settings(gui);                                      // the caller saves; nothing here does
//
// The drives (`mounts`: letter -> MountEntry) and the client key live in the window settings
// record and change only under its lock, which is never held across a request or a call to
// Windows. The password is kept nowhere but in the Credential Manager and Windows' connection.
//
// Errors reach the caller with the text the window shows, each name and word of the other
// computer in it escaped on one line (util/text.h one_line): RuntimeError (a refusal of the other
// computer or of Windows, a letter in use), ValidationError (no letter; a reply that is no JSON),
// LookupError (a record or reply without a key it needs), OsError (the Credential Manager
// refused), TimeoutError and the HTTP client's RuntimeError (the other computer did not answer).
#include <chrono>
#include <string>

#include "util/json.h"

namespace kestrelink {

class GuiSettings;

// The old-version text: a computer that answers 404 without a reason predates the folder routes.
inline constexpr const char* OLD_VERSION_TEXT = "на том компьютере старая версия Kestrelink — обновите её там";
// The note of a connect made with the full half of a split logon.
inline constexpr const char* ELEVATED_NOTE =
    "Окно Kestrelink запущено от имени администратора: в Проводнике диск появится после повторного входа в "
    "Windows (или откройте Kestrelink без прав администратора и подключите снова).";

// One JSON request to http://ip:panel + path; the parsed reply of a 2xx status. Any other status
// throws RuntimeError with the reply's "error" text, OLD_VERSION_TEXT for a 404 without one, and
// else HttpStatusError. `timeout` (nominal) bounds the connection and each wait for data.
Json _post(const std::string& ip, long long panel, const std::string& path, const Json& obj,
           std::chrono::seconds timeout = std::chrono::seconds(90));

// The record's client key; made (32 URL-safe base64 characters of 24 random bytes) and stored in
// the record when it has none. It never leaves this computer: each sharing computer is sent
// folder_key of it instead.
std::string client_key(GuiSettings& gui);

// The key presented to one sharing computer, `identity` being its host_id, or its address when it
// reports none: the URL-safe base64 (no padding, 32 characters) of the first 24 bytes of
// HMAC-SHA-256(client key, "folders " + identity). A computer that keeps the keys it is sent
// holds only the ones made for the identities it reported; the host_id in a scan answer is the
// answering computer's word, so one that claims another's host_id is sent that computer's key.
std::string folder_key(const std::string& client_key, const std::string& identity);

// Connects `folder` (a RemoteFolderEntry) of `server` (a ServerEntry) as `letter` (" z: " is Z),
// remembered for later logons when `persistent`, and records its MountEntry. Returns
// {"ok": true, "letter", "unc", "note"}.
Json mount(GuiSettings& gui, const Json& server, const Json& folder, const std::string& code, const std::string& letter,
           bool persistent = true);

// Connects a recorded drive again with the stored logon; the sharing computer is not asked and
// the record does not change. Returns {"ok": true}.
Json remount(GuiSettings& gui, const std::string& letter);

// Disconnects the letter (forced, forgotten for later logons), forgets its MountEntry, drops the
// credential of its address once no drive uses it, and tells the sharing computer when
// `tell_server` (a failure of that notice is only logged). Without `cancel` the letter's
// connection is left as it is: it belongs to another drive by now. Returns {"ok": true}.
Json unmount(GuiSettings& gui, const std::string& letter, bool tell_server = true, bool cancel = true);

}  // namespace kestrelink
