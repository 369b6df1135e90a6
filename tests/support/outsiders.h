#pragma once
// What others than a file's owner may do with it, looked at from outside the program.
//
// Linux: what another user gets who opens the file to read, from a child process that took the
// ids of user 65534 (root only; the folders on the way must let that user through).
//
//   if (const auto why = test::cannot_read_as_nobody()) GTEST_SKIP() << *why;
//   const test::OutsiderRead got = test::read_as_nobody(file);  // got.error == EACCES
//   EXPECT_EQ(test::as_nobody([&](int) { return read_own_file(path) == "…" ? 0 : 1; }), 0);
//
// Windows: the owner and the DACL of a file as GetSecurityInfo reads them through a handle.
//
//   const test::FileRights rights = test::file_rights(file);  // rights.full_control …
//
// Both judged as a file only its owner may use:
//
//   EXPECT_EQ(test::owner_only_faults(file), std::vector<std::string>{});
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrelink::test {

#ifdef _WIN32
struct FileRights {
    bool read = false;  // the file opened and its rights came back
    bool protected_dacl = false;
    std::string owner;                   // the owner's SID as text
    std::set<std::string> full_control;  // SIDs an allowing entry of the file's own gives every right
    std::vector<std::string> others;     // every other entry, as SDDL ("(A;;FR;;;WD)", an inherited one …)
};
FileRights file_rights(const std::filesystem::path& file);

// SDDL's text of a well-known SID (WinLocalSystemSid: "S-1-5-18").
std::string sid_text(int well_known_type);
#else
struct OutsiderRead {
    int error = 0;      // the open's errno; 0 when the file opened
    std::string bytes;  // what the child read from it
};
// Why read_as_nobody cannot run here (not root, no user 65534); nullopt when it can.
std::optional<std::string> cannot_read_as_nobody();
OutsiderRead read_as_nobody(const std::filesystem::path& file);
// Runs `body` in a child process that took the ids of user 65534 and answers the child's exit
// code: what `body` answered, 125 when the ids could not be taken, -1 when no child ran to its
// end. What the child writes into the descriptor `body` is given comes back in `said`.
int as_nobody(const std::function<int(int out)>& body, std::string* said = nullptr);
#endif

// What lets anyone else at the file `file` than its owner (on Windows SYSTEM and Administrators
// too, who may do anything anyway), each fault in words; none when the file is its owner's alone.
// Linux: bits of its mode for the group or others, and user 65534 opening it or getting another
// refusal than EACCES (asked only where cannot_read_as_nobody() allows). Windows: another owner
// than this process's user, any entry but full control for the owner, SYSTEM and Administrators,
// and where the system keeps the rights a file was made with (not Wine, which reads them back from
// the file's Unix mode), a DACL that is not protected or one of the three missing.
std::vector<std::string> owner_only_faults(const std::filesystem::path& file);

}  // namespace kestrelink::test
