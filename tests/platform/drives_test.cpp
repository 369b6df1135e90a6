// The user's credentials and drive letters as this platform keeps them. On Windows: the Credential
// Manager and the WNet calls themselves, read back through Windows. Elsewhere: one state file that
// answers what the window does as Windows would, and never holds a password.
#include "platform/drives.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it relies on.
#include <wincred.h>

#include "support/under_wine.h"
#include "util/win32/wide.h"
#endif
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/json.h"
#include "util/text.h"

namespace kestrelink::platform {
namespace {

// Both platforms' tests build their entries here. The password becomes the UTF-16LE bytes that the
// Windows tests later compare with the stored blob, and the fixed Cyrillic comment is what the
// read-back checks expect.
Credential credential(const std::string& target, const std::string& user, const std::string& password) {
    return {kCredTypeDomainPassword, target, user, utf16le(password), kCredPersistLocalMachine, "комментарий"};
}

#ifdef _WIN32

// A target of this test process alone, so that nothing the user keeps is touched.
std::string own_target(const std::string& what) {
    // Each test passes its own `what`, so tests of one process do not meet in one entry either,
    // and the process id separates runs that overlap.
    return "kestrelink-test/" + what + "/" + std::to_string(GetCurrentProcessId());
}

// A domain-password entry as CredReadW gives it back; `code` is its failure (1168: none).
struct Stored {
    // Zero means the entry was read; after a failure the other fields keep their empty defaults.
    uint32_t code = 0;
    uint32_t type = 0, persist = 0;
    std::string target{}, user{}, blob{}, comment{};
};

// Asks Windows directly instead of going through Drives, so a mistake shared by its writing and
// reading could not hide itself.
Stored read_back(const std::string& target) {
    CREDENTIALW* c = nullptr;
    // The error number is taken before any other system call can replace it. A failed read
    // allocates nothing, so this return has nothing to free.
    if (!CredReadW(utf16_of(target).c_str(), CRED_TYPE_DOMAIN_PASSWORD, 0, &c)) return {.code = GetLastError()};
    // An entry's string may be a null pointer, from which no std::string may be built; it reads as
    // empty text.
    auto text = [](const wchar_t* w) { return w ? utf8_of_utf16(w) : std::string(); };
    // Everything is copied out, because the strings and the blob live in the one buffer freed
    // below. The blob is taken by its size: it has no terminator, and UTF-16LE text usually
    // contains zero bytes.
    Stored s{.type = c->Type,
             .persist = c->Persist,
             .target = text(c->TargetName),
             .user = text(c->UserName),
             .blob = std::string(reinterpret_cast<const char*>(c->CredentialBlob), c->CredentialBlobSize),
             .comment = text(c->Comment)};
    // The password is wiped while the buffer is still ours; after CredFree the memory must not be
    // touched.
    SecureZeroMemory(c->CredentialBlob, c->CredentialBlobSize);
    CredFree(c);
    return s;
}

TEST(WindowsCredentials, WrittenReadBackReplacedAndDeleted) {
    Drives& d = native_drives();
    const std::string target = own_target("10.0.0.5");
    // A password outside the Basic Multilingual Plane and a Cyrillic user name keep every unit.
    ASSERT_EQ(d.cred_write(credential(target, "ПК-5\\klc_1", "пароль-\xF0\x9F\x98\x80")), 0u);
    Stored s = read_back(target);
    ASSERT_EQ(s.code, 0u);
    EXPECT_EQ(s.type, kCredTypeDomainPassword);
    EXPECT_EQ(s.target, target);
    EXPECT_EQ(s.user, "ПК-5\\klc_1");
    EXPECT_EQ(s.blob, utf16le("пароль-\xF0\x9F\x98\x80"));
    // Six letters and the hyphen take one two-byte unit each, and the last character a surrogate
    // pair of four bytes: 14 + 4 = 18. A blob with a terminator would be 20.
    EXPECT_EQ(s.blob.size(), 7u * 2 + 4);
    EXPECT_EQ(s.persist, kCredPersistLocalMachine);
    EXPECT_EQ(s.comment, "комментарий");

    // The sharing computer sets a new password at every connect: the entry is replaced.
    ASSERT_EQ(d.cred_write(credential(target, "ПК-5\\klc_2", "второй")), 0u);
    // The target is the same as before and only user and password differ, so one read shows
    // whether the second write replaced both.
    s = read_back(target);
    EXPECT_EQ(s.user, "ПК-5\\klc_2");
    EXPECT_EQ(s.blob, utf16le("второй"));

    EXPECT_EQ(d.cred_delete(target, kCredTypeDomainPassword), 0u);
    // The first delete also cleans up the user's store. The second one has to report the missing
    // entry, not succeed quietly.
    EXPECT_EQ(read_back(target).code, kErrorNotFound);
    EXPECT_EQ(d.cred_delete(target, kCredTypeDomainPassword), kErrorNotFound);
}

TEST(WindowsCredentials, AnEmptyPasswordIsStoredEmpty) {
    Drives& d = native_drives();
    const std::string target = own_target("empty");
    // An empty password gives a blob of zero bytes, which must count as a password and not as a
    // missing value.
    ASSERT_EQ(d.cred_write(credential(target, "PC\\klc", "")), 0u);
    const Stored s = read_back(target);
    EXPECT_EQ(s.code, 0u);
    EXPECT_EQ(s.blob, "");
    EXPECT_EQ(d.cred_delete(target, kCredTypeDomainPassword), 0u);
}

// A refused write answers the number the system left, and nothing is stored.
TEST(WindowsCredentials, ARefusalAnswersTheSystemsNumber) {
    Drives& d = native_drives();
    const std::string target = own_target("refused");
    // Each case spoils one thing: the encoding of the user name, the type, or the presence of a
    // user.
    struct Case {
        const char* what;
        Credential credential;
        uint32_t code;
    } cases[] = {
        {"a name that is not UTF-8", credential(target, "PC\\klc\xff", "pw"), ERROR_INVALID_PARAMETER},
        {"no such type",
         {.type = 99, .target = target, .user = "PC\\klc", .blob = utf16le("pw")},
         ERROR_INVALID_PARAMETER},
        {"a domain password without a user", credential(target, "", "pw"), kNerrBadUsername},
    };
    // All cases share one target, so the read after each write would find an entry that a refused
    // write had stored after all.
    for (const Case& c : cases) {
        EXPECT_EQ(d.cred_write(c.credential), c.code) << c.what;
        EXPECT_EQ(read_back(target).code, kErrorNotFound) << c.what;
    }
}

TEST(WindowsDrives, TheLettersInUse) {
    const uint32_t mask = native_drives().logical_drives();
    // Bit 0 stands for A:, so C: is bit 2, value 4. The shift binds tighter than `&`, so the mask
    // is tested against the shifted bit.
    EXPECT_NE(mask & 1u << ('C' - 'A'), 0u);
    // Wine's drive for the Linux root folder.
    if (test::under_wine()) {
        EXPECT_NE(mask & 1u << ('Z' - 'A'), 0u);
    }
}

// Wine has no network provider: every connection is refused as without a network, and no letter
// has a remote name. (Windows itself would try loopback here, and answer otherwise.)
TEST(WindowsDrives, WineAnswersWithoutANetwork) {
    if (!test::under_wine()) GTEST_SKIP() << "Wine's answers";
    Drives& d = native_drives();
    // A marker value: if it is still there at the end, none of the refused queries wrote to the
    // output string.
    std::string remote = "unchanged";
    const NetResource share{kResourceTypeDisk, "Y:", "\\\\127.0.0.2\\Фото"};
    struct Case {
        const char* what;
        std::function<uint32_t()> call;
        uint32_t code;
    } cases[] = {
        {"a local disk", [&] { return d.get_connection("C:", remote, 1024); }, kErrorNotConnected},
        {"the Linux root's disk", [&] { return d.get_connection("z:", remote, 1024); }, kErrorNotConnected},
        {"a letter with nothing", [&] { return d.get_connection("Q:", remote, 1024); }, kErrorBadDevice},
        {"no such device", [&] { return d.get_connection("1:", remote, 1024); }, kErrorBadDevice},
        {"connect with user and password",
         [&] { return d.add_connection(share, "pw", "PC\\klc", kConnectUpdateProfile); }, 1222},
        {"connect with the stored logon", [&] { return d.add_connection(share, std::nullopt, std::nullopt, 0); }, 1222},
        {"cancel and forget", [&] { return d.cancel_connection("Y:", kConnectUpdateProfile, true); }, 1222},
        {"cancel", [&] { return d.cancel_connection("Y:", 0, false); }, 1222},
    };
    // The calls run here, in table order, not while the table is built; the lambdas hold
    // references to the locals above.
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.code) << c.what;
    EXPECT_EQ(remote, "unchanged");
}

// The system's message for every number the window explains; none for a number it lacks.
TEST(WindowsDrives, TheSystemsTexts) {
    Drives& d = native_drives();
    for (const uint32_t code :
         {kErrorAccessDenied, kErrorBadNetpath, kErrorBadNetName, kErrorAlreadyAssigned, kErrorInvalidPassword,
          kErrorBadDevice, kErrorConnectionUnavail, kErrorSessionCredentialConflict, kErrorNoLogonServers,
          kErrorLogonFailure, kErrorLogonTypeNotGranted, kErrorNotConnected, uint32_t{ERROR_NO_NETWORK}}) {
        // System messages commonly end in a line break. Comparing the text with its stripped copy
        // shows that it arrives already trimmed and can be shown as it is.
        const std::string text = d.error_text(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_EQ(text, strip(text)) << code;
    }
    EXPECT_EQ(d.error_text(0x2000FFFF), "");
}

#else

// Gives each test a state file path in a temporary folder of its own and points the variable at
// it. The file itself is not created, so a test starts from the state of a new computer.
class DriveStateFile : public ::testing::Test {
protected:
    // The body runs after the members' initialisers, so `file` already has its path here.
    DriveStateFile() { env.set("KESTRELINK_DRIVES", file.string()); }

    // Reads the disk afresh at each call, so a test sees what the last call really left there.
    Json state() const { return json_parse(test::read_file(file)); }

    static uint32_t add(const std::string& local, const std::string& unc, std::optional<std::string> user,
                        std::optional<std::string> password, uint32_t flags = kConnectUpdateProfile) {
        // The order changes here: this helper takes user then password, while add_connection takes
        // password then user. Both are optional strings, so a swap would compile.
        return native_drives().add_connection({kResourceTypeDisk, local, unc}, password, user, flags);
    }
    static uint32_t get(const std::string& local, std::string* remote = nullptr) {
        std::string r;
        const uint32_t code = native_drives().get_connection(local, r, 1024);
        // The name is handed out whatever the code, because a remembered letter answers a failure
        // and its remote name together.
        if (remote) *remote = r;
        return code;
    }

    // The order of these members matters: `file` is built from `tmp`, and destruction in reverse
    // restores the environment before the temporary folder goes.
    test::TempDir tmp;
    test::ScopedEnv env;
    std::filesystem::path file = tmp / "state" / "drives.json";
};

// Windows' rules, step by step on one user's state: what each call answers, and the letter it
// leaves behind.
TEST_F(DriveStateFile, CallsAnswerAsWindowsDoes) {
    Drives& d = native_drives();
    struct Step {
        const char* what;
        std::function<uint32_t()> call;
        uint32_t code;
    } steps[] = {
        {"a new computer has only C:", [] { return get("C:"); }, kErrorNotConnected},
        {"no drive on Z:", [] { return get("Z:"); }, kErrorNotConnected},
        {"no such local name", [] { return get("ZZ:"); }, kErrorBadDevice},
        {"the local disk is taken", [] { return add("C:", "\\\\10.0.0.5\\Фото", "PC-5\\klc_1", "pw-1"); },
         kErrorAlreadyAssigned},
        {"no credential, no user: no logon", [] { return add("Z:", "\\\\10.0.0.5\\Фото", std::nullopt, std::nullopt); },
         kErrorLogonFailure},
        {"not a share's path", [] { return add("Z:", "\\\\10.0.0.5", "PC-5\\klc_1", "pw-1"); }, kErrorBadNetName},
        {"connected with user and password", [] { return add("z:", "\\\\10.0.0.5\\Фото", "PC-5\\klc_1", "pw-1"); }, 0},
        {"the letter is taken now", [] { return add("Z:", "\\\\10.0.0.5\\Архив", "PC-5\\klc_1", "pw-1"); },
         kErrorAlreadyAssigned},
        {"another user for that computer", [] { return add("Y:", "\\\\10.0.0.5\\Архив", "PC-5\\klc_2", "pw-2"); },
         kErrorSessionCredentialConflict},
        {"the same user, written otherwise", [] { return add("Y:", "\\\\10.0.0.5\\Архив", "pc-5\\KLC_1", "pw-1"); }, 0},
        {"another computer, another user", [] { return add("X:", "\\\\10.0.0.6\\Музыка", "PC-6\\klc_9", "pw-9"); }, 0},
        {"a credential for 10.0.0.7", [&d] { return d.cred_write(credential("10.0.0.7", "PC-7\\klc_3", "pw-3")); }, 0},
        {"the stored logon is used", [] { return add("W:", "\\\\10.0.0.7\\Видео", std::nullopt, std::nullopt); }, 0},
        {"nothing on V: to cancel", [&d] { return d.cancel_connection("V:", kConnectUpdateProfile, true); },
         kErrorNotConnected},
        {"Y: cancelled and forgotten", [&d] { return d.cancel_connection("Y:", kConnectUpdateProfile, true); }, 0},
        {"Y: is gone", [] { return get("Y:"); }, kErrorNotConnected},
        {"X: cancelled, still remembered", [&d] { return d.cancel_connection("X:", 0, true); }, 0},
        {"X: remembered, not connected", [] { return get("X:"); }, kErrorConnectionUnavail},
        {"Z: connected", [] { return get("Z:"); }, 0},
    };
    // A wrong answer does not stop the run, so the first failure reported is the one to look at;
    // later ones may only follow from it.
    for (const Step& s : steps)
        EXPECT_EQ(s.call(), s.code) << s.what;

    std::string remote;
    EXPECT_EQ(get("X:", &remote), kErrorConnectionUnavail);
    EXPECT_EQ(remote, "\\\\10.0.0.6\\Музыка");
    // Bits 2, 22 and 25 for C:, W: and Z:. Y: was forgotten.
    EXPECT_EQ(d.logical_drives(), 1u << 2 | 1u << ('W' - 'A') | 1u << ('Z' - 'A'));  // X: only remembered
    const Json s = state();
    // The letter was given as "z:" and is kept in upper case. The comparison covers the whole
    // object, so any extra key, a password for instance, would fail it.
    EXPECT_EQ(
        s["connections"]["Z"],
        (Json{{"unc", "\\\\10.0.0.5\\Фото"}, {"user", "PC-5\\klc_1"}, {"persistent", true}, {"state", "connected"}}));
    // The connect on W: named no user; this one comes from the credential written for 10.0.0.7.
    EXPECT_EQ(s["connections"]["W"]["user"], "PC-7\\klc_3");
    EXPECT_EQ(s["connections"]["X"]["state"], "unavailable");
    // Only cred_write adds entries here: the users passed while connecting Z:, Y: and X: leave
    // none.
    EXPECT_EQ(s["credentials"], (Json{{"10.0.0.7", {{"user", "PC-7\\klc_3"}, {"comment", "комментарий"}}}}));
    // Passwords decide, but are never kept.
    const std::string text = test::read_file(file);
    // Looked for in both forms, since add_connection gets the password as UTF-8 and cred_write as
    // UTF-16LE bytes, which a plain search would miss. "pw-2" belongs to the refused connect.
    for (const std::string pw : {"pw-1", "pw-2", "pw-3", "pw-9"}) {
        EXPECT_EQ(text.find(pw), std::string::npos) << pw;
        EXPECT_EQ(text.find(utf16le(pw)), std::string::npos) << pw;
    }
}

TEST_F(DriveStateFile, ACredentialWrittenTwiceKeepsTheSecondAndAMissingOneIsNotFound) {
    Drives& d = native_drives();
    EXPECT_EQ(d.cred_write(credential("10.0.0.5", "PC-5\\klc_1", "first")), 0u);
    EXPECT_EQ(d.cred_write(credential("10.0.0.5", "PC-5\\klc_2", "second")), 0u);
    EXPECT_EQ(state()["credentials"], (Json{{"10.0.0.5", {{"user", "PC-5\\klc_2"}, {"comment", "комментарий"}}}}));
    EXPECT_EQ(d.cred_delete("10.0.0.9", kCredTypeDomainPassword), kErrorNotFound);
    EXPECT_EQ(d.cred_delete("10.0.0.5", kCredTypeDomainPassword), 0u);
    // Removing the last credential leaves an empty object, not a missing key.
    EXPECT_EQ(state()["credentials"], Json::object());
    EXPECT_EQ(d.cred_delete("10.0.0.5", kCredTypeDomainPassword), kErrorNotFound);
}

// A "fail" entry makes its call answer that number and change nothing.
TEST_F(DriveStateFile, AForcedNumberIsAnsweredAndChangesNothing) {
    Drives& d = native_drives();
    ASSERT_EQ(add("Z:", "\\\\10.0.0.5\\Фото", "PC-5\\klc_1", "pw"), 0u);
    ASSERT_EQ(d.cred_write(credential("10.0.0.5", "u", "p")), 0u);
    // The numbers are added to a state that already holds a connection and a credential, so the
    // delete and the cancel below would have something to change if they ignored them.
    Json s = state();
    s["fail"] = {{"cred_write", 1312},        {"cred_delete", 5},       {"add_connection", 53},
                 {"cancel_connection", 2401}, {"get_connection", 1222}, {"logical_drives", 1}};
    test::write_file(file, json_dump(s));
    // Taken after the "fail" entry is written, so that the final comparison shows only what the
    // calls did.
    const std::string before = test::read_file(file);
    EXPECT_EQ(d.cred_write(credential("10.0.0.5", "u", "p")), 1312u);
    EXPECT_EQ(d.cred_delete("10.0.0.5", kCredTypeDomainPassword), 5u);
    EXPECT_EQ(add("Y:", "\\\\10.0.0.6\\Архив", "u", "p"), 53u);
    EXPECT_EQ(d.cancel_connection("Z:", kConnectUpdateProfile, true), 2401u);
    EXPECT_EQ(get("Z:"), 1222u);
    // This call returns a mask and not a code, so a forced failure reads as no letters at all: 0,
    // not the 1 given above.
    EXPECT_EQ(d.logical_drives(), 0u);
    EXPECT_EQ(test::read_file(file), before);
}

// A state file that cannot be read is a failure of every call, and is never written over.
TEST_F(DriveStateFile, AnUnreadableFileFailsEveryCallAndStays) {
    Drives& d = native_drives();
    // Three kinds of damage: JSON that breaks off, valid JSON that is not an object, and a byte
    // that is not UTF-8.
    for (const std::string bad : {"{", "[]", "\xff"}) {
        test::write_file(file, bad);
        EXPECT_EQ(d.cred_write(credential("10.0.0.5", "u", "p")), kErrorInternalError);
        EXPECT_EQ(d.cred_delete("10.0.0.5", kCredTypeDomainPassword), kErrorInternalError);
        EXPECT_EQ(add("Z:", "\\\\10.0.0.5\\Фото", "u", "p"), kErrorInternalError);
        EXPECT_EQ(d.cancel_connection("Z:", kConnectUpdateProfile, true), kErrorInternalError);
        EXPECT_EQ(get("Z:"), kErrorInternalError);
        EXPECT_EQ(d.logical_drives(), 0u);
        // Checked in each round, after the writing calls, because starting over from an empty
        // state would destroy what the user could still recover.
        EXPECT_EQ(test::read_file(file), bad);
    }
}

// Writers in several threads each lock the file from reading to renaming: no change is lost.
TEST_F(DriveStateFile, ConcurrentWritersLoseNothing) {
    std::vector<std::thread> writers;
    // Thread i writes the targets 10.0.0.(10i) to 10.0.0.(10i+4), so thread 3 writes 30 to 34 and
    // no two threads share a name. `i` is captured by value because the loop moves on while the
    // threads run.
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([i] {
            // The answers are not checked here; a write that failed shows up in the count below.
            for (int j = 0; j < 5; ++j)
                native_drives().cred_write(credential("10.0.0." + std::to_string(i * 10 + j), "u", "p"));
        });
    for (auto& w : writers)
        w.join();
    // 8 threads with 5 names each make 40. Had two writers started from the same reading, the
    // later rename would have dropped the other's entry and the count would be lower.
    EXPECT_EQ(state()["credentials"].size(), 40u);
}

TEST_F(DriveStateFile, WindowsTextsForItsNumbers) {
    Drives& d = native_drives();
    EXPECT_EQ(d.error_text(kErrorAlreadyAssigned), "Имя локального устройства уже используется.");
    EXPECT_EQ(d.error_text(kErrorNotConnected), "Это сетевое подключение не существует.");
    EXPECT_EQ(d.error_text(5), "Отказано в доступе.");
    // A number without a text gives an empty string, as on Windows, so a caller can handle both
    // alike.
    EXPECT_EQ(d.error_text(987654), "");
}

// Without KESTRELINK_DRIVES the state lives in the user's window folder.
TEST_F(DriveStateFile, WithoutTheVariableTheFileIsInTheWindowFolder) {
    // The fixture has set the variable, so it must go before the first call, or the state would
    // land in the fixture's file.
    env.unset("KESTRELINK_DRIVES");
    // Keeps the default location inside the temporary folder, away from the real user's state.
    env.set("LOCALAPPDATA", (tmp / "local").string());
    ASSERT_EQ(native_drives().cred_write(credential("10.0.0.5", "u", "p")), 0u);
    // Nothing here creates these folders, so the first write has to make them itself.
    EXPECT_TRUE(std::filesystem::exists(tmp / "local" / "Kestrelink" / "drives.json"));
}

#endif

}  // namespace
}  // namespace kestrelink::platform
