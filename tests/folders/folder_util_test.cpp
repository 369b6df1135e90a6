#include "folders/folder_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <set>

#include "platform/environment.h"
#include "support/process_watch.h"
#include "support/repeated.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/text.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;

using test::repeated;

TEST(CleanShareName, FollowsTheRulesInTheirOrder) {
    // The rows show steps that build on each other. "C:\" first becomes "C" and two blanks, and
    // the end is then trimmed to "C". Dots and blanks at the end go together, so ". . ." leaves
    // nothing, while dots at the start stay. The limit of 80 counts characters, not bytes: 100
    // two-byte letters become 80. With 79 "x" and ".y" the name ends in "y", so no dot is stripped
    // before the cut to 80 makes one the last character.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  Фото  ", "Фото"},
        {"a:b", "a b"},
        {"C:\\", "C"},
        {". . .", ""},
        {"Отчёт. . ..", "Отчёт"},
        {"..a.b", "..a.b"},
        {"a\tb", "a b"},
        {"a\nb", "a b"},
        {"a\r\nb", "a b"},
        {"a     b", "a b"},
        {"a \u00a0\u2003\u3000b", "a b"},
        {repeated("ж", 100), repeated("ж", 80)},
        // The cut comes last: a dot it leaves at the end stays.
        {repeated("x", 79) + ".y", repeated("x", 79) + "."},
        {"", ""},
        {"a\x01"
         "b",
         "a b"},
        {std::string("a\0b", 3), "a b"},
        {"a\x1f"
         "b",
         "a b"},
        {"a\x7f"
         "b",
         "a\x7f"
         "b"},
        // Every character the pattern does not name stays as it is.
        {"O'Brien’s (2024) & {x} #1 ~!@^ `_-", "O'Brien’s (2024) & {x} #1 ~!@^ `_-"},
        // Each bad character is a blank of its own before the runs become one.
        {"a:\\/b", "a b"},
        {"<Папка>", "Папка"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clean_share_name(c.in), c.out) << "«" << c.in << "»";
}

TEST(CleanShareName, TurnsEachOfTheSeventeenCharactersIntoABlank) {
    const std::string bad = "\"$%*+,/:;<=>?[\\]|";
    ASSERT_EQ(bad.size(), 17u);
    for (char c : bad) {
        // Between two letters the blank stays visible; at the end of the name it is trimmed, so
        // "a:" gives "a".
        EXPECT_EQ(clean_share_name(std::string("a") + c + "b"), "a b") << c;
        EXPECT_EQ(clean_share_name(std::string("a") + c), "a") << c;
    }
    // Fixes the length of the pattern as well: a character added to it would not be tried by the
    // loop above, but it changes this number.
    EXPECT_EQ(BAD_SHARE_CHARS.size(), 31u);
}

TEST(CodeDigits, KeepsDecimalDigitsOfEveryScriptAsTheyAre) {
    // The digits are filtered, not converted: Arabic-Indic digits come back as Arabic-Indic
    // digits, so they do not equal the same number typed in ASCII. The result is text, which keeps
    // the leading zeros of "0012-3456".
    struct Case {
        std::string in, out;
    } cases[] = {
        {"1234-5678", "12345678"},
        {"12 34 56 78", "12345678"},
        {"0012-3456", "00123456"},
        {"١٢٣٤-٥٦٧٨", "١٢٣٤٥٦٧٨"},                  // Arabic-Indic
        {"１２３４ ５６７８", "１２３４５６７８"},  // full-width
        {"код: ²½Ⅻ 9", "9"},                        // superscripts, fractions and numerals are no decimal digits
        {"", ""},
        {"-- --", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_code_digits(c.in), c.out) << c.in;
}

TEST(NewCode, TenThousandCodesAreFourDigitsHyphenFourDigits) {
    bool leading_zero = false;
    for (int i = 0; i < 10000; ++i) {
        const std::string code = new_code();
        ASSERT_EQ(code.size(), 9u) << code;
        ASSERT_EQ(code[4], '-') << code;
        ASSERT_TRUE(all_digits(code.substr(0, 4)) && all_digits(code.substr(5))) << code;
        // With evenly drawn digits about one code in ten starts with 0, so 10,000 draws without
        // one would mean that leading zeros are lost or never drawn.
        leading_zero = leading_zero || code[0] == '0';
    }
    EXPECT_TRUE(leading_zero);
}

TEST(NewPassword, TenThousandPasswordsHoldEveryPoolAndNothingElse) {
    const std::string pools[] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", "0123456789", "-_.#+"};
    // The pool a character comes from; 4 for none.
    auto pool_of = [&](char c) {
        size_t pool = 0;
        while (pool < 4 && pools[pool].find(c) == std::string::npos)
            ++pool;
        return pool;
    };
    std::set<std::string> seen;
    std::set<size_t> first_pools;
    for (int i = 0; i < 10000; ++i) {
        const std::string pw = new_password();
        ASSERT_EQ(pw.size(), 20u) << pw;
        std::set<size_t> used;
        for (char c : pw)
            used.insert(pool_of(c));
        // One comparison proves both halves: a password lacking a pool leaves its number out of
        // the set, and a character from outside the pools adds a 4.
        ASSERT_EQ(used, (std::set<size_t>{0, 1, 2, 3})) << pw;
        first_pools.insert(pool_of(pw[0]));
        seen.insert(pw);
    }
    EXPECT_EQ(seen.size(), 10000u);
    // Shuffled: the character drawn from each pool is not bound to its place.
    EXPECT_EQ(first_pools.size(), 4u);
}

// Frozen: every server must derive the same ClientId from one key, now and in later versions.
TEST(KeyHash, IsTheSameSixteenHexDigitsEverywhere) {
    // The Cyrillic key also fixes how text becomes bytes before it is hashed: another encoding
    // would give another id. Clients and grants in config.json are keyed by ids of this form, so a
    // changed id would no longer find its records.
    struct Case {
        std::string key, id;
    } cases[] = {
        {"Zq3-_vX9pL0aB7cD8eF1gH2i", "fc7c016bb9789dd7"},
        {"ключ клиента №1", "e3479d4cdcaecc2f"},
        {"", "0899b98624e787b7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(key_hash(c.key), c.id) << c.key;
}

TEST(Rights, ReadThenChangeWithTheirLabels) {
    ASSERT_EQ(RIGHTS.size(), 2u);
    EXPECT_EQ(RIGHTS[0].key, "read");
    EXPECT_EQ(RIGHTS[0].label, "только чтение");
    EXPECT_EQ(RIGHTS[1].key, "change");
    EXPECT_EQ(RIGHTS[1].label, "чтение и запись");
}

// The runner through the Linux child processes and the recording stand-in "powershell".
class FolderRunner : public ::testing::Test {
protected:
    // The clock set by a test is a member of this fixture, so it must be taken out of use before
    // the members are destroyed.
    ~FolderRunner() override { set_clock(nullptr); }

    // The message of the runtime error a run fails with ("<no error>" when it does not).
    static std::string failure(const std::string& script = "Get-SmbShare") {
        // Only a RuntimeError is turned into text. A time-out is no RuntimeError, so it passes
        // through and fails the test instead of looking like a message.
        try {
            ps_exec(script);
        } catch (const RuntimeError& e) {
            return e.what();
        }
        return "<no error>";
    }

    // The order matters: `tools` is built from `env` and a folder under `tmp`, so both come before
    // it and outlive it.
    test::TempDir tmp;
    test::ScopedEnv env;
    test::StandInTools tools{env, tmp / "bin"};
    TestClock test_clock;
};

TEST_F(FolderRunner, DecodedScriptIsExactlyTheWrapper) {
    tools.answer("powershell", {});
    const std::string script = "\n$n='Фото ’’24'\r\nGet-SmbShare -Name $n\n";
    ps_exec(script);
    const auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].tool, "powershell");
    ASSERT_EQ(calls[0].args.size(), 6u);
    // The sixth argument is the encoded script itself, which is compared below in its decoded
    // form.
    EXPECT_EQ(std::vector<std::string>(calls[0].args.begin(), calls[0].args.begin() + 5),
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-OutputFormat", "Text", "-EncodedCommand"}));
    // 'Stop' turns ordinary cmdlet errors into exceptions, so they reach the catch, which writes
    // the message to standard error and ends with code 1. The script's own line breaks stay
    // untouched inside the wrapper. FolderWorld::scripts() cuts at "try {\n" and "\nexit 0\n}", so
    // a change of the wrapper has to be made there too.
    EXPECT_EQ(calls[0].script,
              "[Console]::OutputEncoding=[Text.Encoding]::UTF8; $ErrorActionPreference='Stop'; "
              "$ProgressPreference='SilentlyContinue'\n"
              "try {\n" +
                  script +
                  "\n"
                  "exit 0\n"
                  "} catch { [Console]::Error.WriteLine($_.Exception.Message); exit 1 }");
}

TEST_F(FolderRunner, EnvironmentReachesTheChildAndNeverTheCommandLine) {
    const std::string secret = "s3cr=t-Пароль_#+";
    struct Case {
        const char* what;
        std::optional<std::string> ours;  // the variable in this process before the run
    } cases[] = {{"new variable", std::nullopt}, {"replaces ours", "старое"}};
    tools.answer("powershell", {});
    tools.record_env({"KL_FOLDER_PW"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tools.forget_calls();
        if (c.ours) {
            env.set("KL_FOLDER_PW", *c.ours);
        } else {
            env.unset("KL_FOLDER_PW");
        }
        ps_exec("$p = ConvertTo-SecureString $env:KL_FOLDER_PW -AsPlainText -Force", {{"KL_FOLDER_PW", secret}});
        const auto calls = tools.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].env.at("KL_FOLDER_PW"), secret);
        // The script travels encoded in these arguments, where a plain search would not find the
        // secret; that is why the decoded script is searched as well.
        for (const std::string& arg : calls[0].args)
            EXPECT_EQ(arg.find("s3cr"), std::string::npos) << arg;
        EXPECT_EQ(calls[0].script.find("s3cr"), std::string::npos);
        // This process keeps its own value (read as UTF-16 on Windows, as the program reads it).
        const std::string now = platform::env_text("KL_FOLDER_PW");
        // An unset variable reads as empty text and is compared as nullopt. In the second case
        // "старое" must still be here, since the value passed to `ps_exec` replaces it for the
        // child alone.
        EXPECT_EQ(now.empty() ? std::nullopt : std::optional<std::string>(now), c.ours);
    }
}

TEST_F(FolderRunner, SuccessGivesTheOutputAsItCame) {
    // Nothing is trimmed and CR LF stays CR LF. What a successful run writes to standard error is
    // dropped, and a byte that is not UTF-8 becomes U+FFFD.
    struct Case {
        std::string out, err, result;
    } cases[] = {
        {"готово\r\n", "", "готово\r\n"},
        {"  a\n\nb\n\n", "", "  a\n\nb\n\n"},
        {"", "ПРЕДУПРЕЖДЕНИЕ: нет", ""},
        {"bad \xFF byte\n", "", "bad \uFFFD byte\n"},
    };
    for (const auto& c : cases) {
        tools.answer("powershell", {.out = c.out, .err = c.err});
        EXPECT_EQ(ps_exec("Get-SmbShare"), c.result) << c.out;
    }
}

TEST_F(FolderRunner, FailureGivesTheLastLineOfWhatPowerShellWrote) {
    const std::string long_line = repeated("ж", 500);
    // The message is the last line that is not blank, trimmed and cut to 400 characters. CR alone,
    // U+0085, U+2028 and U+2029 end a line as LF does. Standard error holding only blanks counts
    // as empty, so the output is used; when both are blank, the exit code is all there is to tell.
    struct Case {
        std::string out, err;
        uint32_t code;
        std::string message;
    } cases[] = {
        {"", "Не удалось создать общий ресурс.\r\nПричина: путь не найден.\r\n", 1, "Причина: путь не найден."},
        {"", "первая\nвторая\n\n   \n", 1, "вторая"},
        {"", "  первая\rвторая  \u2028\t\u2029", 1, "вторая"},
        {"", "первая\u0085вторая", 1, "вторая"},
        // Standard error wins; without it the output speaks.
        {"вывод", "ошибка", 1, "ошибка"},
        {"строка 1\r\nстрока 2\r\n", " \r\n\t", 1, "строка 2"},
        {"", "", 3, "PowerShell: код 3"},
        {" \r\n", "\r\n\r\n", 5, "PowerShell: код 5"},
        {"", long_line + "\r\n", 1, repeated("ж", 400)},
        {"", "до\r\n" + long_line, 1, repeated("ж", 400)},
        {"", "Ошибка \xFF\xFE", 1, "Ошибка \uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        tools.answer("powershell", {.out = c.out, .err = c.err, .code = c.code});
        EXPECT_EQ(failure(), c.message) << "err «" << c.err << "» out «" << c.out << "»";
    }
}

TEST_F(FolderRunner, ChildThatOutlivesItsLimitIsKilledAndTheRunTimesOut) {
    // Each limit is cut short, though not below the time PowerShell takes to start and record its
    // call; the 36 s given then still end well before the default 180 s would.
    set_clock(&test_clock);
    struct Case {
        std::optional<std::chrono::seconds> given;
        std::chrono::seconds limit;
    } cases[] = {{std::nullopt, 180s}, {36s, 36s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit.count());
        // One factor shortens both the limit and the bounds checked below, so 36 s and 180 s keep
        // their ratio of one to five.
        test_clock.factor = test::factor_to_outlast_start(c.limit);
        tools.forget_calls();
        tools.answer("powershell", {.out = "x", .hold = true});
        const auto start = std::chrono::steady_clock::now();
        // A handler of runtime errors lets the time-out pass.
        EXPECT_THROW(
            {
                try {
                    if (c.given) {
                        ps_exec("Get-SmbShare", {}, *c.given);
                    } else {
                        ps_exec("Get-SmbShare");
                    }
                } catch (const RuntimeError&) {
                }
            },
            TimeoutError);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, test_clock.scaled(c.limit));
        // Ending before the scaled 180 s proves that the given limit was used and not the default.
        if (c.given) {
            EXPECT_LT(took, test_clock.scaled(180s));
        }
        const auto calls = tools.calls();
        ASSERT_EQ(calls.size(), 1u);
        // The whole process group has to end, not just the child. The start time goes with the pid
        // so that a reused pid is not taken for the same process.
        EXPECT_TRUE(test::wait_until([&] { return !test::group_running(calls[0].pid, calls[0].started); }));
    }
}

TEST_F(FolderRunner, MissingPowerShellIsTheSystemsError) {
    env.set("PATH", (tmp / "bin").string());
    try {
        ps_exec("Get-SmbShare");
        ADD_FAILURE() << "no error";
    } catch (const OsError& e) {
        EXPECT_EQ(e.code, ENOENT);
        EXPECT_NE(std::string(e.what()).find("powershell"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace kestrelink
