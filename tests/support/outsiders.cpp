/*
 * Finds out who besides the owner can get at a file and lists each departure from the expected
 * rights as text; owner_only_faults joins the parts, and an empty list means none was found. On
 * Windows file_rights sorts the DACL's entries into plain full control and the rest, and the SIDs
 * are compared as text. Elsewhere the mode bits are checked and, when the process is root, a
 * forked child gives up its ids and tries to read the file, sending the outcome back through a
 * pipe.
 */
#include "support/outsiders.h"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <vector>

#include "util/win32/process_token.h"
#include "util/win32/win_handle.h"
#else
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#endif

namespace kestrelink::test {

namespace {

#ifdef _WIN32
std::string narrow(const wchar_t* text) {
    const std::u8string utf8 = std::filesystem::path(text).u8string();
    return std::string(utf8.begin(), utf8.end());
}

std::string text_of(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return "<no SID>";
    const LocalMemory<wchar_t> hold(text);
    return narrow(text);
}

// One entry as SDDL writes it, through a descriptor that holds it alone.
std::string entry_text(const void* ace) {
    const auto* head = static_cast<const ACE_HEADER*>(ace);
    // The list holds its header and this one entry: an entry of 20 bytes needs 8 + 20 = 28.
    std::vector<BYTE> acl_bytes(sizeof(ACL) + head->AceSize);
    auto* acl = reinterpret_cast<PACL>(acl_bytes.data());
    SECURITY_DESCRIPTOR sd{};
    wchar_t* text = nullptr;
    if (!InitializeAcl(acl, static_cast<DWORD>(acl_bytes.size()), ACL_REVISION_DS) ||
        !AddAce(acl, ACL_REVISION_DS, 0, const_cast<void*>(ace), head->AceSize) ||
        !InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorW(&sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                              nullptr))
        return "<entry of type " + std::to_string(head->AceType) + ">";
    const LocalMemory<wchar_t> hold(text);
    const std::string all = narrow(text);
    // Read access for Everyone comes back as "D:(A;;FR;;;WD)" and is returned as "(A;;FR;;;WD)".
    return all.starts_with("D:") ? all.substr(2) : all;
}

// Whether a file made in `folder` keeps the rights it was made with. Wine keeps none: it makes the
// file's Unix mode from them and reads its rights back from that mode (the owner and SYSTEM full
// control, Everyone read for a mode others may read).
bool keeps_given_rights(const std::filesystem::path& folder) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", SDDL_REVISION_1, &sd,
                                                              nullptr))
        return false;
    const LocalMemory<void> hold(sd);
    SECURITY_ATTRIBUTES given{static_cast<DWORD>(sizeof(SECURITY_ATTRIBUTES)), sd, FALSE};
    const std::filesystem::path probe = folder / "rights.probe";
    {
        // CREATE_NEW fails if the probe's name is taken, and the answer is then false. The handle
        // shares the file with nobody, so the block closes it before the probe is read back and
        // deleted.
        const WinHandle h(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, &given, CREATE_NEW, 0, nullptr));
        if (!h) return false;
    }
    const FileRights back = file_rights(probe);
    // The two holders of full control are those of the descriptor above, SYSTEM and the
    // administrators.
    const bool kept = back.protected_dacl && back.others.empty() && back.full_control.size() == 2;
    DeleteFileW(probe.c_str());
    return kept;
}
#endif

}  // namespace

#ifdef _WIN32
FileRights file_rights(const std::filesystem::path& file) {
    FileRights out;
    // Whoever writes the file shares it, as every open of the program does.
    const WinHandle h(CreateFileW(file.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    // The open does not follow a link, so the rights read are those of the link itself. Each early
    // return up to the control bits leaves `read` as it was, which the caller takes as unreadable.
    if (!h) return out;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(h.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return out;
    // `owner` and `dacl` point into `sd`, so it must be held until the last entry is turned into
    // text.
    const LocalMemory<void> hold(sd);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(sd, &control, &revision)) return out;
    out.read = true;
    out.protected_dacl = (control & SE_DACL_PROTECTED) != 0;
    out.owner = owner ? text_of(owner) : "<none>";
    // A missing DACL grants everything, while one with no entries grants nothing, so the two must
    // not be treated alike.
    if (dacl == nullptr) {
        out.others.push_back("<no DACL: everyone may do everything>");
        return out;
    }
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) {
            out.others.push_back("<unreadable entry>");
            continue;
        }
        const auto* head = static_cast<const ACE_HEADER*>(ace);
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
        ACCESS_MASK mask = allowed->Mask;
        // Turns generic rights into the file's own, so an entry with GENERIC_ALL counts as full
        // control just like one with FILE_ALL_ACCESS.
        MapGenericMask(&mask, &mapping);
        // Only an allowing entry without flags counts here; a denying or an inherited one goes to
        // `others` even when its mask is full. SidStart is read only after the type is known to
        // have it.
        if (head->AceType == ACCESS_ALLOWED_ACE_TYPE && head->AceFlags == 0 &&
            (mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS)
            out.full_control.insert(text_of(const_cast<DWORD*>(&allowed->SidStart)));
        else
            out.others.push_back(entry_text(ace));
    }
    return out;
}

std::string sid_text(int well_known_type) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    if (!CreateWellKnownSid(static_cast<WELL_KNOWN_SID_TYPE>(well_known_type), nullptr, sid, &size)) return "<no SID>";
    return text_of(sid);
}
#else
constexpr unsigned NOBODY = 65534;

std::optional<std::string> cannot_read_as_nobody() {
    if (::geteuid() != 0) return "taking another user's ids needs root";
    if (!::getpwuid(NOBODY)) return "no user 65534 here";
    return std::nullopt;
}

// Gives the exit code of `body`, 125 when the child could not give up its ids, or -1 when there
// was no pipe, no child or no normal exit.
int as_nobody(const std::function<int(int out)>& body, std::string* said) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        // The groups go first and the user last, because after setuid the process no longer has
        // the right to change its groups. _exit leaves out the exit handlers and the buffered
        // output that the child inherited from the test.
        if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(125);
        ::_exit(body(out[1]));
    }
    ::close(out[1]);
    std::string all;
    char buf[4096];
    ssize_t n = 0;
    // The read ends only when no write end is open, hence the parent's close before it. Emptying
    // the pipe before waitpid matters too: a child with more to say than the pipe holds would
    // block, and both would wait forever.
    while ((n = ::read(out[0], buf, sizeof buf)) > 0)
        all.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    if (said) *said = std::move(all);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

OutsiderRead read_as_nobody(const std::filesystem::path& file) {
    std::string all;
    const int code = as_nobody(
        [&](int out) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            // The error goes first and the content after it: a readable file of 5 bytes arrives as
            // 4 zero bytes and then the 5, while a refused open sends the 4 bytes of errno alone.
            const int error = fd < 0 ? errno : 0;
            (void)!::write(out, &error, sizeof error);
            char buf[4096];
            ssize_t n = 0;
            while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0)
                (void)!::write(out, buf, static_cast<size_t>(n));
            return 0;
        },
        &all);
    // An error of -1 means that the attempt itself gave no answer. Exit code 0 says only that the
    // child got as far as trying, since it also returns 0 after a refused open.
    OutsiderRead got{-1, {}};
    if (code == 0 && all.size() >= sizeof(int)) {
        std::memcpy(&got.error, all.data(), sizeof(int));
        got.bytes = all.substr(sizeof(int));
    }
    return got;
}
#endif

std::vector<std::string> owner_only_faults(const std::filesystem::path& file) {
    std::vector<std::string> faults;
#ifdef _WIN32
    const FileRights rights = file_rights(file);
    if (!rights.read) return {"its rights could not be read"};
    const std::wstring me_wide = token_user_text();
    const std::string me = narrow(me_wide.c_str());
    if (rights.owner != me) faults.push_back("owner " + rights.owner + ", not " + me);
    const std::set<std::string> wanted = {me, sid_text(WinLocalSystemSid), sid_text(WinBuiltinAdministratorsSid)};
    for (const std::string& sid : rights.full_control)
        if (!wanted.contains(sid)) faults.push_back("full control for " + sid);
    // Where the rights are read back from a Unix mode, what that mode lets others shows as
    // entries for them; that they were given protected, and to whom exactly, cannot show.
    static const bool kept = keeps_given_rights(file.parent_path());
    // `kept` is static, so the probe is made once and the folder of the first file checked decides
    // for the rest of the run.
    if (kept) {
        if (!rights.protected_dacl) faults.push_back("the DACL takes what the folder hands down");
        for (const std::string& sid : wanted)
            if (!rights.full_control.contains(sid)) faults.push_back("no full control for " + sid);
    }
    for (const std::string& entry : rights.others)
        faults.push_back("the entry " + entry);
#else
    using std::filesystem::perms;
    std::error_code ec;
    // symlink_status does not follow a link, so a link is judged by its own mode.
    const perms mode = std::filesystem::symlink_status(file, ec).permissions();
    if (ec) return {"its mode could not be read: " + ec.message()};
    // Modes 0600 and 0700 pass; 0640 leaves the group's read bit and is reported as "mode 0640".
    if ((mode & (perms::group_all | perms::others_all)) != perms::none)
        faults.push_back(fmt::format("mode {:04o}", static_cast<unsigned>(mode & perms::all)));
    if (!cannot_read_as_nobody()) {
        // Only EACCES shows that the rights refused the reader. Another error, such as ENOENT or
        // the -1 of a failed attempt, says nothing about them and is listed as a fault too.
        // Without root this step is left out and adds no fault.
        const OutsiderRead got = read_as_nobody(file);
        if (got.error == 0)
            faults.push_back(fmt::format("user 65534 opened it and read {} bytes", got.bytes.size()));
        else if (got.error != EACCES)
            faults.push_back(fmt::format("user 65534 was refused with {}, not EACCES", got.error));
    }
#endif
    return faults;
}

}  // namespace kestrelink::test
