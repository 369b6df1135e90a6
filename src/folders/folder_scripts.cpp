// The PowerShell texts from which the folder operations build their scripts, and the firewall
// rule kept in line with the configuration.
#include <mutex>

#include "folders/folder_util.h"
#include "folders/folders.h"
#include "util/log.h"
#include "util/psq.h"

namespace kestrelink {

namespace {

// A DWORD 0 named after an account under this key hides the account from the logon screen.
const char* const HIDDEN_ACCOUNTS_KEY =
    "'HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\SpecialAccounts\\UserList'";

}  // namespace

// A share of that name that exists already, whoever made it, is used as it is; clients get their
// access only through _ps_grant, so a new share starts with the administrators alone.
std::string Folders::_ps_share(const std::string& name, const std::string& path) {
    return ps_lines({
        "",
        "$n=" + _psq(name) + "; $p=" + _psq(path),
        "$svc = Get-Service LanmanServer",
        "if ($svc.StartType -eq 'Disabled') { Set-Service LanmanServer -StartupType Automatic }",
        "if ($svc.Status -ne 'Running') { Start-Service LanmanServer }",
        "$s = Get-SmbShare -Name $n -ErrorAction SilentlyContinue",
        "if (-not $s) {",
        "  New-SmbShare -Name $n -Path $p -FullAccess (" + std::string(_ADMINS) + ") -Description " + _psq(SHARE_MARK) +
            " `",
        "     -FolderEnumerationMode AccessBased | Out-Null",
        "}",
    });
}

// Revoked first, so the account ends with exactly the one right, also when the folder's rights
// changed. No folder right here: a tool handed the path's text seconds later would follow
// whatever link stands there by then.
std::string Folders::_ps_grant(const std::string& name, const std::string& account_full, const std::string& rights) {
    return ps_lines({
        "",
        "$a=" + _psq(account_full),
        "Revoke-SmbShareAccess -Name " + _psq(name) +
            " -AccountName $a -Force -ErrorAction SilentlyContinue | Out-Null",
        "Grant-SmbShareAccess -Name " + _psq(name) + " -AccountName $a -AccessRight " +
            (rights == "change" ? "Change" : "Read") + " -Force | Out-Null",
    });
}

// A share that is gone already is no error: there is nothing left to take back. The folder's
// rights are not here, for the reason _ps_grant gives.
std::string Folders::_ps_revoke(const std::string& name, const std::string& account_full) {
    return ps_lines({
        "",
        "$a=" + _psq(account_full),
        "if (Get-SmbShare -Name " + _psq(name) + " -ErrorAction SilentlyContinue) {",
        "  Revoke-SmbShareAccess -Name " + _psq(name) +
            " -AccountName $a -Force -ErrorAction SilentlyContinue | Out-Null",
        "}",
    });
}

// The description decides, not the name: a share someone made by hand for that folder and that
// opening it adopted keeps existing with its own permissions.
std::string Folders::_ps_unshare(const std::string& name) {
    return ps_lines({
        "$s = Get-SmbShare -Name " + _psq(name) + " -ErrorAction SilentlyContinue",
        "if ($s -and $s.Description -eq " + _psq(SHARE_MARK) + ") { Remove-SmbShare -Name " + _psq(name) + " -Force }",
    });
}

std::string Folders::_ps_delete_account(const std::string& account) {
    return ps_lines({
        "Remove-LocalUser -Name " + _psq(account) + " -ErrorAction SilentlyContinue",
        std::string("Remove-ItemProperty ") + HIDDEN_ACCOUNTS_KEY + " -Name " + _psq(account) +
            " -ErrorAction SilentlyContinue",
    });
}

// An account that exists already (a client known here, sharing switched off meanwhile) gets the
// new password and is enabled; only a new one is created.
std::string Folders::_ps_account(const std::string& account, const std::string& description) {
    const std::string desc = _psq(description);
    return ps_lines({
        "",
        "$a=" + _psq(account),
        "$pw = ConvertTo-SecureString $env:KL_FOLDER_PW -AsPlainText -Force",
        "$u = Get-LocalUser -Name $a -ErrorAction SilentlyContinue",
        "if ($u) { Set-LocalUser -Name $a -Password $pw -Description " + desc +
            "; if (-not $u.Enabled) { Enable-LocalUser -Name $a } }",
        "else { New-LocalUser -Name $a -Password $pw -PasswordNeverExpires -UserMayNotChangePassword "
        "-AccountNeverExpires -Description " +
            desc + " | Out-Null }",
        std::string("$k=") + HIDDEN_ACCOUNTS_KEY,
        "if (-not (Test-Path $k)) { New-Item $k -Force | Out-Null }",
        "New-ItemProperty $k -Name $a -Value 0 -PropertyType DWord -Force | Out-Null",
    });
}

// Every rule of that name goes first, duplicates made by hand included, so switching on always
// leaves exactly one.
std::string Folders::_ps_firewall(bool on) {
    const std::string rule = _psq(FW_RULE);
    std::string text = ps_lines(
        {"Get-NetFirewallRule -DisplayName " + rule + " -ErrorAction SilentlyContinue | Remove-NetFirewallRule"});
    if (!on) return text;
    return text + ps_lines({"New-NetFirewallRule -DisplayName " + rule +
                            " -Description 'Сетевые папки Kestrelink (SMB)' -Direction Inbound -Action Allow"
                            " -Protocol TCP -LocalPort 445 -Profile Any | Out-Null"});
}

// fw_ok_ remembers only what succeeded: a rule deleted by hand stays deleted until the need
// changes or the service starts again, and a failed run is tried again at every call.
void Folders::_firewall() {
    std::lock_guard hold(lock_);
    const bool on = store_.any_folder();
    if (fw_ok_ == on) return;
    try {
        ps_exec(_ps_firewall(on));
        fw_ok_ = on;
    } catch (const std::exception& e) {
        log_error("Брандмауэр для папок: {}", e.what());
    }
}

}  // namespace kestrelink
