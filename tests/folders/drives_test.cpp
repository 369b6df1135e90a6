// Credentials, drive letters and drive state over a Windows user as the fake seams give it.
#include "folders/drives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/gui_settings.h"
#include "fakes/fake_drives.h"
#include "fakes/fake_elevation.h"
#include "fakes/memory_feed.h"
#include "folders/mounts.h"
#include "platform/drives.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/under_wine.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/text.h"

namespace kestrelink {
namespace {

using test::FakeDrives;

// With a hint for the code, the hint leads and the system text moves into the brackets beside the
// number; without one, the system text is the sentence and only the number is bracketed. Codes
// with no entry in `texts` get the fake's own "системный текст N", so those rows show where each
// part lands.
TEST(WnetError, AHintFirstOrTheSystemTextAlone) {
    FakeDrives drives;
    drives.texts[85] = "Имя локального устройства уже используется.";
    // The blanks and the line end must be trimmed, or the " (код 5)" that follows would start on a
    // new line in the window.
    drives.texts[5] = "  Отказано в доступе.\r\n";
    // An empty system text must not leave the user with a bare number: code 4321 gets a sentence
    // of its own.
    drives.texts[4321] = "";
    struct Case {
        uint32_t code;
        std::string text;
    } cases[] = {
        {85, "эта буква диска уже занята (Имя локального устройства уже используется., код 85)"},
        {5, "Отказано в доступе. (код 5)"},
        {4321, "Windows не описывает эту ошибку (код 4321)"},
        {1219,
         "к этому компьютеру уже есть подключение под другим именем пользователя. Отключите его (net use) или "
         "подключите папку по другому адресу компьютера (системный текст 1219, код 1219)"},
        {53, "компьютер не найден по сети или закрыт порт 445 (SMB) (системный текст 53, код 53)"},
        {67, "папка не найдена на том компьютере (системный текст 67, код 67)"},
        {1326,
         "Windows на том компьютере не принял вход — нажмите «Подключить» ещё раз (системный текст 1326, код 1326)"},
        {86, "Windows на том компьютере не принял пароль — нажмите «Подключить» ещё раз (системный текст 86, код 86)"},
        {1311,
         "нет сервера для входа — проверьте, что на том компьютере работает служба «Сервер» (системный текст 1311, код "
         "1311)"},
        {2202, "неверное имя пользователя (системный текст 2202, код 2202)"},
        {1385,
         "на том компьютере вход по сети для локальных учётных записей запрещён политикой (системный текст 1385, код "
         "1385)"},
        {2250, "системный текст 2250 (код 2250)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_wnet_error(c.code), c.text) << c.code;
}

// What the user reads for each Windows answer, from the call that gives it to the text of the
// operation that meets it. A row runs on Windows' own calls where they give its number (Wine's
// WNet answers every connect and cancel with 1222 and has no remote name for any letter), and on
// the fake, told to answer that number, everywhere else. "{sys}" is the system's message for the
// number, from the drives the row runs on.
TEST(WindowsAnswers, ReachTheUserAsTheTextsOfTheirOperation) {
    // The order is also the index into `fails` below; a new operation needs its entry there at the
    // same position.
    enum class Op { Connect, Reconnect, Disconnect, State };
    struct Row {
        uint32_t code;
        Op op;
        // Counts only in a Windows build that runs under Wine; elsewhere the row falls back to the
        // fake.
        bool real_under_wine;
        std::string outcome;  // the error's text; else "ok", or the letter's state for State
        // Y is the letter the settings below hold a mount for. The State rows name letters without
        // a record, since they ask only about the drive.
        std::string letter = "Y";
    } rows[] = {
        {1222, Op::Connect, true, "Windows не подключил \\\\127.0.0.2\\Фото: {sys} (код 1222)"},
        {1222, Op::Reconnect, true, "\\\\127.0.0.2\\Фото: {sys} (код 1222)"},
        {1222, Op::Disconnect, true, "не отключил Y: {sys} (код 1222)"},
        {platform::kErrorBadDevice, Op::State, true, "none", "Q"},     // nothing on the letter
        {platform::kErrorNotConnected, Op::State, true, "none", "C"},  // a local disk
        {2250, Op::Disconnect, false, "ok"},                           // the connection is gone already
        {1219, Op::Connect, false,
         "Windows не подключил \\\\127.0.0.2\\Фото: к этому компьютеру уже есть подключение под другим именем "
         "пользователя. Отключите его (net use) или подключите папку по другому адресу компьютера ({sys}, код 1219)"},
        {53, Op::Connect, false,
         "Windows не подключил \\\\127.0.0.2\\Фото: компьютер не найден по сети или закрыт порт 445 (SMB) ({sys}, код "
         "53)"},
        {86, Op::Reconnect, false,
         "\\\\127.0.0.2\\Фото: Windows на том компьютере не принял пароль — нажмите «Подключить» ещё раз ({sys}, код "
         "86)"},
        {1326, Op::Reconnect, false,
         "\\\\127.0.0.2\\Фото: Windows на том компьютере не принял вход — нажмите «Подключить» ещё раз ({sys}, код "
         "1326)"},
        {2404, Op::Disconnect, false, "не отключил Y: {sys} (код 2404)"},
        {platform::kErrorConnectionUnavail, Op::State, false, "unavailable", "Q"},
    };
    // The fake's call that has to fail for each Op: Disconnect is 2, so it picks
    // "cancel_connection". Connect and Reconnect share one call and differ only in the text put
    // around its error.
    const char* fails[] = {"add_connection", "add_connection", "cancel_connection", "get_connection"};
    for (const Row& row : rows) {
        // Everything is made anew for each row, so a mount or a changed setting from one row
        // cannot decide the next.
        test::ScopedEnv env;
        env.set("COMPUTERNAME", "PC-1");
        test::TempDir tmp;
        GuiSettings gui{(tmp / "окно.json").string()};
        test::MemoryFeed peer;
        // The feed answers a POST like a GET of the same URL, so this is the peer's grant of the
        // folder. Without it the answer would be 404 and the row would end before any Windows
        // call.
        peer.files["http://127.0.0.2:8100/api/folders/connect"] =
            json_dump(Json{{"ok", true}, {"share", "Фото"}, {"user", "PC-2\\klc_1"}, {"password", "pw"}});
        const Json server{{"ip", "127.0.0.2"}, {"panel", 8100}, {"host", "PC-2"}};
        // Reconnect and Disconnect are given a letter and nothing else; the address and the share
        // they work on come from this record, and so does the path their errors name.
        gui.with([](Json& d) {
            d["mounts"]["Y"] = Json{{"letter", "Y"},
                                    {"ip", "127.0.0.2"},
                                    {"share", "Фото"},
                                    {"unc", "\\\\127.0.0.2\\Фото"},
                                    {"persistent", true}};
        });

        // The fake takes the place of the platform's drives by being constructed, so an empty
        // optional leaves the real calls in force. It lives to the end of the row because the
        // checks below still ask platform::drives().
        std::optional<test::FakeDrives> fake;
#ifdef _WIN32
        const bool real = row.real_under_wine && test::under_wine();
#else
        const bool real = false;
#endif
        if (!real) {
            fake.emplace();
            fake->fail[fails[static_cast<int>(row.op)]] = row.code;
        }
        // Stays empty when an operation returns without an error, which is read as "ok" below;
        // State alone fills it with a result.
        std::string got;
        try {
            switch (row.op) {
                case Op::Connect:
                    mount(gui, server, Json{{"name", "Фото"}}, "", row.letter);
                    break;
                case Op::Reconnect:
                    remount(gui, row.letter);
                    break;
                case Op::Disconnect:
                    unmount(gui, row.letter, false);
                    break;
                case Op::State:
                    got = drive_state(row.letter).second;
                    break;
            }
            if (got.empty()) got = "ok";
        } catch (const RuntimeError& e) {
            got = e.what();
        }
        std::string expected = row.outcome;
        // The message is looked up at run time because Wine's wording for a number need not be the
        // fake's. The 5 is the length of "{sys}"; a row without the mark is compared as it stands.
        if (const size_t at = expected.find("{sys}"); at != std::string::npos)
            expected.replace(at, 5, platform::drives().error_text(row.code));
        EXPECT_EQ(got, expected) << row.code << (real ? " (Windows' own calls)" : " (fake)");
        // A connect that Windows refused leaves the credential it stored for the next try.
        if (row.op == Op::Connect) {
            // Deleting doubles as the check: 0 means the credential was there. It also clears the
            // store for the next row, which matters where the real one is used.
            EXPECT_EQ(platform::drives().cred_delete("127.0.0.2", platform::kCredTypeDomainPassword), 0u) << row.code;
        }
    }
}

TEST(DriveState, ConnectedRememberedAndNothing) {
    FakeDrives drives;
    drives.connect("Z", "\\\\10.0.0.5\\Фото");
    drives.connect("Y", "\\\\10.0.0.6\\Архив", platform::kErrorConnectionUnavail);
    // The prefix is 11 units, so 11 + 1013 + 1 for the zero makes 1025, one more than the longest
    // name that is still read; W below is exactly at the edge.
    drives.connect("X", "\\\\10.0.0.7\\" + std::string(1013, 'a'));  // 1025 units with the zero
    drives.connect("W", "\\\\10.0.0.7\\" + std::string(1012, 'a'));  // 1024
    using State = std::pair<std::string, std::string>;
    EXPECT_EQ(drive_state("Z"), State("\\\\10.0.0.5\\Фото", "connected"));
    EXPECT_EQ(drive_state("Y"), State("\\\\10.0.0.6\\Архив", "unavailable"));
    EXPECT_EQ(drive_state("C"), State("", "none"));  // a local disk
    EXPECT_EQ(drive_state("Q"), State("", "none"));  // nothing there
    EXPECT_EQ(drive_state("X"), State("", "none"));  // a name longer than the buffer
    EXPECT_EQ(drive_state("W").second, "connected");
    // An error from the call outweighs the connection the fake still holds for Z.
    drives.fail["get_connection"] = platform::kErrorBadDevice;
    EXPECT_EQ(drive_state("Z"), State("", "none"));
    // Callers pass a bare letter; Windows is asked with the colon.
    EXPECT_EQ(drives.calls()[0].local, "Z:");
}

TEST(FreeLetters, NeitherDisksNorConnectedNorRememberedDrives) {
    FakeDrives drives;
    // Bit 0 is A, so C and E are bits 2 and 4 and the mask is 20.
    drives.mask = 1u << ('C' - 'A') | 1u << ('E' - 'A');  // C: and a DVD drive E:
    drives.connect("Z", "\\\\10.0.0.5\\Фото", platform::kErrorConnectionUnavail);
    // From Z down to D there are 23 letters; Z goes because its connection is remembered, though
    // unavailable, and E because of the mask, which leaves 21 in descending order.
    const std::vector<std::string> expected{"Y", "X", "W", "V", "U", "T", "S", "R", "Q", "P", "O",
                                            "N", "M", "L", "K", "J", "I", "H", "G", "F", "D"};
    EXPECT_EQ(free_letters(), expected);
    for (const auto& c : drives.calls())
        EXPECT_NE(c.local, "E:") << "a letter in the mask is never asked about";

    // Without the mask each letter from Z to D is judged by its state alone.
    drives.fail["logical_drives"] = 1;
    std::vector<std::string> all = expected;
    // `expected` ends in F, D, so inserting before the last element gives F, E, D. Z stays out, as
    // its state alone rules it out, and C lies below the range.
    all.insert(all.end() - 1, "E");
    EXPECT_EQ(free_letters(), all);
}

TEST(SaveCredential, TheRecordAndThePasswordAsUtf16) {
    FakeDrives drives;
    struct Case {
        std::string password;
        // Bytes of UTF-16 without a closing zero: 20 ASCII characters give 40, six Cyrillic
        // letters 12, and the emoji, one character outside the basic plane, a surrogate pair of 4.
        size_t size;
    } cases[] = {{"abcdefghij0123456789", 40}, {"\xF0\x9F\x98\x80", 4}, {"", 0}, {"пароль", 12}};
    for (const Case& c : cases) {
        // Each pass writes to the same target, so the read that follows also shows that a newer
        // password replaces the older one.
        save_credential("10.0.0.5", "PC-5\\klc_0a1b", c.password);
        const platform::Credential got = drives.credentials().at("10.0.0.5");
        EXPECT_EQ(got.blob.size(), c.size) << c.password;
        EXPECT_EQ(got.blob, utf16le(c.password));
    }
    const platform::Credential got = drives.credentials().at("10.0.0.5");
    // Windows offers a credential of this type by itself when it connects to a share on the
    // target, so another type would be stored and not used.
    EXPECT_EQ(got.type, platform::kCredTypeDomainPassword);
    EXPECT_EQ(got.user, "PC-5\\klc_0a1b");
    EXPECT_EQ(got.persist, platform::kCredPersistLocalMachine);
    EXPECT_EQ(got.comment, "Kestrelink: сетевые папки");
}

TEST(SaveCredential, ARefusalIsAnOsErrorWithTheSystemText) {
    FakeDrives drives;
    drives.fail["cred_write"] = 1312;
    drives.texts[1312] = "Указанный сеанс входа в систему не существует.";
    try {
        save_credential("10.0.0.5", "PC-5\\klc_1", "pw");
        FAIL() << "no error";
    } catch (const OsError& e) {
        // The number stays available in `code`, as the text, unlike the WNet ones, does not carry
        // it.
        EXPECT_EQ(e.code, 1312);
        EXPECT_STREQ(e.what(),
                     "не сохранил вход в диспетчере учётных данных: Указанный сеанс входа в систему не существует.");
    }
    EXPECT_TRUE(drives.credentials().empty());
}

TEST(DeleteCredential, AKnownOneGoesAnUnknownOrRefusedOneQuietly) {
    FakeDrives drives;
    save_credential("10.0.0.5", "u", "p");
    EXPECT_NO_THROW(delete_credential("10.0.0.9"));
    delete_credential("10.0.0.5");
    EXPECT_TRUE(drives.credentials().empty());
    // Windows finds a credential by target and type together; a delete with another type than the
    // one written would miss it.
    EXPECT_EQ(drives.calls().back().credential.type, platform::kCredTypeDomainPassword);
    drives.fail["cred_delete"] = platform::kErrorAccessDenied;
    EXPECT_NO_THROW(delete_credential("10.0.0.5"));
}

TEST(ElevatedSplitToken, OnlyTheFullHalfOfASplitLogon) {
    test::FakeElevation elevation;
    struct Case {
        // Empty stands for a token whose type could not be read, which must count as not elevated.
        std::optional<uint32_t> type;
        bool elevated;
    } cases[] = {{1, false}, {2, true}, {3, false}, {std::nullopt, false}};
    for (const Case& c : cases) {
        elevation.token_type = c.type;
        EXPECT_EQ(elevated_split_token(), c.elevated) << c.type.value_or(0);
    }
}

#ifndef _WIN32
// The platform's own store keeps its state beside the window's log unless told otherwise.
TEST(LinuxDriveStore, LiesBesideTheWindowLog) {
    // Declared before `env`, so the environment is restored before the directory it points to is
    // removed.
    test::TempDir tmp;
    test::ScopedEnv env;
    // A value inherited from the shell would move the store away from the log and decide the test.
    env.unset("KESTRELINK_DRIVES");
    env.set("LOCALAPPDATA", tmp.str());
    // The window folder is fixed at its first use in a process.
    if (GUI_DIR() != (tmp / APP).string()) GTEST_SKIP() << "the window folder was fixed earlier";
    // The write is what brings the file into being; it goes to the platform's own store, as no
    // fake is installed here.
    ASSERT_EQ(platform::native_drives().cred_write({.target = "10.0.0.5", .user = "u"}), 0u);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(CLIENT_LOG()).parent_path() / "drives.json"));
}
#endif

}  // namespace
}  // namespace kestrelink
