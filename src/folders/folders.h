#pragma once
// The shared folders of the service: local folders opened to the network as SMB shares for other
// computers that hold an access code. The records live in the configuration (`folders`: share
// name -> FolderSettings, `folder_clients`: ClientId -> FolderClientRecord) and are read and
// changed through a FolderStore; this object keeps beside them what is known in memory only.
//
// Locks: `lock_` (re-entrant) serialises every operation that changes Windows and is held across
// its PowerShell runs; the store takes the configuration's lock inside it, never the other way
// round (common/folder_store.h lists the folders' locks in order, service/kestrelink.h every lock
// of the service). The two views take only the
// configuration's lock, so they answer while a folder operation runs.
//
//   Json list = folders.public_list();  // what peers are offered; never waits for PowerShell
//   auto caller = platform::local_users().loopback_user(client, server);
//   folders.add("D:\\Фото", "", "read", true, caller.get());  // ValidationError with the user's text,
//                                                             // PermissionError, or the runner's error
//
// The operations that change Windows throw ValidationError for a refused request, pass the
// runner's errors (RuntimeError, TimeoutError, OsError; folder_util.h) and the save's OsError.
// Windows is changed first and the records after, each change of them saved before it counts
// (FolderStore): when the save fails the records and config.json stay as they were, the error
// goes up and no line tells of the change, while what Windows was given stays given or taken
// (each operation below says what it leaves); the next pass brings Windows back in line with the
// records.
// The service acts with the highest rights, so opening, changing or closing a folder, or taking
// a client off it, for a local caller also needs that caller: an administrator, or a user who may
// read the folder ("read") or modify it ("change"); anyone else, an unknown caller (null)
// included, gets PermissionError "нет прав на эту папку" before anything is run or stored. A
// folder whose place is gone any known caller may close or take a client off. The
// rights are judged on the place the path leads to when the folder is opened, and that place is
// what the record keeps (folder_place.h): a folder whose path leads elsewhere later is neither
// shared nor granted, its rights are neither changed nor taken back (only the share's), until
// its owner removes it and opens it again.
// The peers' access requests refuse with ValidationError (no client key), PermissionError (a
// wrong code, too many of them, a folder that leads elsewhere) and NotFoundError (no such folder
// offered).
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/folder_entries.h"
#include "common/folder_store.h"
#include "folders/folder_place.h"
#include "folders/folder_states.h"
#include "platform/folder_rights.h"
#include "platform/local_users.h"
#include "util/json.h"
#include "util/recent_failures.h"

namespace kestrelink {

class Config;
class Event;

namespace test {
class FoldersProbe;
}

// The description that marks an SMB share as the program's own; only such a share is ever removed.
inline constexpr const char* SHARE_MARK = "Kestrelink";
// The display name of the firewall rule for the folders (inbound TCP 445).
inline constexpr const char* FW_RULE = "Kestrelink — папки";
// The local name of the Administrators group, whatever the language of Windows: a PowerShell
// expression, inserted as code, never as a literal.
inline constexpr const char* _ADMINS =
    "(New-Object Security.Principal.SecurityIdentifier 'S-1-5-32-544')"
    ".Translate([Security.Principal.NTAccount]).Value";
// A client's hidden account is this and the first 10 characters of its ClientId: the same name
// on every sharing computer for one client key, unless another client's record holds that name
// there already; then more characters of the ClientId, up to all 16.
inline constexpr const char* ACCOUNT_PREFIX = "klc_";

// Wrong access codes from one source: past WRONG_CODES within WRONG_CODE_WINDOW every connect
// from there is refused until its oldest wrong code leaves the window. WRONG_CODE_SOURCES bounds
// the sources remembered; a full book never frees a refused one (RecentFailures).
inline constexpr size_t WRONG_CODES = 10;
inline constexpr std::chrono::seconds WRONG_CODE_WINDOW{900};
inline constexpr size_t WRONG_CODE_SOURCES = 4096;

class Folders {
public:
    // Adds empty `folders` and `folder_clients` maps to the configuration where they are
    // missing (not saved); an existing value stays. A folder record that has no FINAL_PATH yet
    // (written by an older version) takes the place its path leads to now when no link lies on
    // the way (own_place), and the configuration is saved once for those, so a link planted
    // later cannot move it; one with a link on the way keeps none and counts as moved. A save
    // that fails is logged and keeps no place. Starts nothing and runs no command.
    explicit Folders(Config& cfg);
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    // computer_name() + "\" + account: the account as Windows and the connecting computer name it.
    static std::string _full(const std::string& account);

    // New lists of new objects, ordered by the lower-cased share name code point by code point
    // (equal names in the map's order). They raise nothing of their own.
    Json public_list();  // RemoteFolderEntry list: the folders whose last check passed or that none has reached
    std::vector<SharedFolderEntry> entries();  // every folder, its state and its clients
    Json status();                             // entries() as a JSON list

    // Script texts: every line ends with a line feed, every value enters through _psq. Pure.
    static std::string _ps_share(const std::string& name, const std::string& path);
    // The account's right on the share: only "change" gives Change; any other rights read. The
    // folder's own rights go through the folder held since its check (_hold), never by its path.
    static std::string _ps_grant(const std::string& name, const std::string& account_full, const std::string& rights);
    // The account's right on the share; its rights on the folder go through the folder held and
    // compared with the record (_hold).
    static std::string _ps_revoke(const std::string& name, const std::string& account_full);
    static std::string _ps_firewall(bool on);
    // Removes the share `name` when it carries SHARE_MARK; an adopted share stays.
    static std::string _ps_unshare(const std::string& name);
    // Deletes the account with its value in the logon screen's hidden list; a missing one is no error.
    static std::string _ps_delete_account(const std::string& account);
    // Creates the hidden account, or gives the existing one the password of the child's
    // KL_FOLDER_PW and `description` and enables it. The password never enters the text.
    static std::string _ps_account(const std::string& account, const std::string& description);
    // Sets the firewall rule on while any folder is configured, off otherwise; runs nothing when
    // the last successful run already did that. A failure is logged and tried again at the next
    // call; nothing is raised. Takes `lock_`.
    void _firewall();

    // One pass over every folder: the share and every admitted client's rights made again, the
    // grants of vanished accounts dropped, the accounts enabled, the firewall rule set. Failures
    // of one folder become its state; a record without `path` or `account` ends the pass with
    // LookupError.
    void reconcile();
    // Body of the "folders" thread: a pass at once, then one 600 s after the end of the last,
    // until `stop` is set; a pass is never cut short.
    void loop(const Event& stop);

    // Opens the folder `path` (blanks and double quotes around it dropped) under the share name
    // `name` (cleaned; taken from the folder when empty) and answers the name used. Every check
    // of the request, the caller's rights included, comes before any lock and any PowerShell run.
    // A share made here whose record cannot be saved is removed again.
    std::string add(const std::string& path, const std::string& name, const std::string& rights, bool use_code,
                    const platform::LocalUser* caller);
    // Whether Windows has a share `name` already and it shows the folder whose place
    // (folder_place.h) is `place` (adopted as it is); a share of another folder is a
    // ValidationError.
    static bool _check_name(const std::string& name, const std::string& place);
    // PermissionError "нет прав на эту папку" unless `caller` is an administrator or may reach
    // `path` as `rights` give it (read, or modify for "change"); null is nobody known.
    static void _check_caller(const platform::LocalUser* caller, const std::string& path, const std::string& rights);
    // Reads `use_code`, `new_code` and `rights` of `ch`. What changed before a failure is saved
    // before the error goes up. New rights given in Windows whose record cannot be saved are
    // given back as the record keeps them. The caller needs the rights the folder is to have:
    // those of `ch` when they are "read" or "change", else the folder's own, on the place the
    // record keeps. New rights for a folder that leads elsewhere now are refused
    // (ValidationError naming both places) before anything changes; the record's place never
    // changes here.
    void update(const std::string& name, const Json& ch, const platform::LocalUser* caller);
    // Everything that touches Windows runs before any record changes: one script for the share,
    // then the clients' rights through the folder held since its check, left alone where the
    // folder leads elsewhere. The caller needs the rights that opening the folder as it is would
    // need, while its place exists; a folder that is gone any known caller may take off. When
    // the record's removal cannot be saved the folder stays configured, and the next pass shares
    // it again.
    void remove(const std::string& name, const platform::LocalUser* caller);
    // A failed revocation keeps the grant and raises the error: access still held in Windows is
    // never reported as taken away. So does a grant whose removal cannot be saved, which the
    // next pass then gives again. The folder's rights are taken off the folder held since its
    // check; one that leads elsewhere keeps them, and only the share's right goes. This is the
    // client's own giving back (its key proves it); no local caller is asked.
    void give_back(const std::string& name, const std::string& h, const std::string& why = "отключён");
    // The owner's taking a client off through the window: as above, for a caller as remove asks
    // for. A folder that is not configured: nothing.
    void revoke(const std::string& name, const std::string& h, const platform::LocalUser* caller);
    // Takes the rights of `accounts` off the folder `name` held since its check (_hold,
    // hold_recorded), in order; the first failure is raised. A folder that leads elsewhere keeps
    // them, with a WARNING that says so; a folder that is gone has none left.
    static void _revoke_rights(const std::string& name, const RecordedFolder& held,
                               const std::vector<std::string>& accounts);
    // Deletes the account of every client that holds no grant any more, and then its record. A
    // failed deletion, or a record whose removal cannot be saved, keeps the client's record, so
    // the next call tries again; both are logged, nothing is raised. The caller holds `lock_`.
    void _drop_unused_accounts();

    // A peer's request for one folder (FolderConnectRequest; anything but an object reads as {}):
    // checks key, rate, folder and code, then one script makes the client's account with a new
    // password, the share and the rights; answers FolderConnectReply, the only place the password
    // goes. A failed script changes no record. A record that cannot be saved leaves the account
    // as the script made it, with a password no one learns. `ip` is the peer's address.
    Json connect(const std::string& ip, const Json& d);
    // Gives the grant of the client on the folder back through give_back; {"ok": true} also when
    // there was none. Raises ValidationError for a short key and whatever give_back raises.
    Json disconnect(const std::string& ip, const Json& d);

private:
    friend class test::FoldersProbe;

    // Both, give_back and revoke: `caller` none asks nobody; a caller (null: unknown) must pass
    // _check_caller.
    void _revoke(const std::string& name, const std::string& h, const std::string& why,
                 std::optional<const platform::LocalUser*> caller);
    // The folder `name` held open once it is found where it was opened (hold_recorded): rights
    // given or taken through it reach that folder, wherever the path leads by then. `moved` when
    // it is found elsewhere: nothing is held and the folder gets the state that says so. A record
    // without its place takes the held folder's when no link lies on the way. A path where no
    // folder opens holds nothing and is left to the checks made for that. The caller holds
    // `lock_`.
    RecordedFolder _hold(const std::string& name, const FolderSettings& settings);
    // PermissionError while the source of `ip` has WRONG_CODES wrong codes in the window. The
    // caller holds `lock_`.
    void _check_rate(const std::string& ip);

    FolderStore store_;  // the records in the configuration, each change saved before it counts
    std::recursive_mutex lock_;
    FolderStates state_;  // share name -> result of its last check
    // Under `lock_` only: the wrong access codes per source (source_key, util/ip.h) of the last
    // 15 minutes.
    RecentFailures fails_{WRONG_CODES, WRONG_CODE_WINDOW, WRONG_CODE_SOURCES};
    // Under `lock_` only: what the firewall rule was last set to; none before the first success.
    std::optional<bool> fw_ok_;
};

}  // namespace kestrelink
