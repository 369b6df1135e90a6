// The panel's access checks over a request alone: no server, no service object.
#include "panel/access.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace kestrelink {
namespace {

// Builds a request that carries just the given headers, in the given order and with repeats kept,
// so a row can test a missing Host or two headers of the same name.
IncomingRequest post_with(std::vector<std::pair<std::string, std::string>> headers) {
    IncomingRequest r;
    r.method = "POST";
    r.target = r.path = "/";
    r.version = "HTTP/1.0";
    r.headers = std::move(headers);
    return r;
}

TEST(Access, SameOriginComparesOriginOrRefererWithHost) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        bool ok;
    };
    const Case cases[] = {
        {{{"Host", "pc:8100"}}, true},
        {{}, true},
        {{{"Host", "pc:8100"}, {"Origin", ""}, {"Referer", ""}}, true},
        {{{"Host", "pc:8100"}, {"Origin", "http://pc:8100"}, {"Referer", "http://evil/"}}, true},
        {{{"Host", "pc:8100"}, {"Origin", "http://evil"}, {"Referer", "http://pc:8100/"}}, false},
        {{{"Host", "pc:8100"}, {"Referer", "http://pc:8100/?msg=x"}}, true},
        {{{"Host", "pc:8100"}, {"Origin", "null"}}, false},
        {{{"Host", "pc:8100"}, {"Origin", "http://pc:8101"}}, false},
        {{{"Host", "pc:8100"}, {"Origin", "http://PC:8100"}}, false},
        {{{"Host", "pc"}, {"Origin", "http://pc:8100"}}, false},
        {{{"Origin", "http://pc:8100"}}, false},
        {{{"Host", "u@pc"}, {"Origin", "http://u@pc/x"}}, true},
        {{{"Host", "pc:8100"}, {"Origin", ""}, {"Referer", "http://evil/"}}, false},
        {{{"Host", "pc:8100"}, {"origin", "http://pc:8100"}, {"Origin", "http://evil"}}, true},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Prints the zero-based index of the row when a check fails, as the rows have no names.
        SCOPED_TRACE(i++);
        EXPECT_EQ(same_origin(post_with(c.headers)), c.ok);
    }
}

TEST(Access, CanEditLetsThisComputerInAndOthersOnlyWithThePassword) {
    // Expected whenever the setting is absent or empty and the caller is not local. An empty
    // password is no password: sending an empty "pw" does not match it.
    const std::string NO_PASSWORD =
        "Менять настройки можно только на самом компьютере с принтером (или задайте admin_password в config.json).";
    const std::string WRONG = "Неверный пароль.";
    struct Case {
        Json password;  // null: the setting is absent
        std::string peer;
        // May repeat a field. The first "pw" counts, so "wrong" followed by the right password is
        // refused, and the reverse order is accepted.
        Form form;
        bool ok;
        std::string why;
        // Last and with a default, so rows that are not about Host can leave it out. The default
        // names the loopback, without which even a loopback peer would be judged as remote.
        std::string host = "127.0.0.1:8100";
    };
    // Local callers pass whatever "pw" holds, even a wrong one. Others need an exact match:
    // different case or a trailing space is refused. The Host name is matched whole, so
    // "127.0.0.1.rebind.example" does not pass as 127.0.0.1.
    const Case cases[] = {
        {"секрет", "::ffff:127.0.0.1", {}, true, ""},
        {"секрет", "::1", {{"pw", "wrong"}}, true, ""},
        {"", "127.0.0.1", {}, true, ""},
        {"", "::ffff:10.0.0.5", {{"pw", ""}}, false, NO_PASSWORD},
        {"", "::ffff:10.0.0.5", {{"pw", "anything"}}, false, NO_PASSWORD},
        {nullptr, "::ffff:10.0.0.5", {{"pw", "anything"}}, false, NO_PASSWORD},
        {"", "::ffff:127.0.0.2", {}, false, NO_PASSWORD},  // another loopback address is remote
        {"секрет", "::ffff:10.0.0.5", {}, false, WRONG},
        {"секрет", "::ffff:10.0.0.5", {{"pw", "СЕКРЕТ"}}, false, WRONG},
        {"секрет", "::ffff:10.0.0.5", {{"pw", "секрет "}}, false, WRONG},
        {"секрет", "::ffff:10.0.0.5", {{"pw", "wrong"}, {"pw", "секрет"}}, false, WRONG},
        {"секрет", "::ffff:10.0.0.5", {{"pw", "секрет"}, {"pw", "wrong"}}, true, ""},
        {"секрет", "::ffff:127.0.0.2", {{"pw", "секрет"}}, true, ""},
        // Any name of the loopback, with or without a port, is this computer.
        {"секрет", "::1", {}, true, "", "[::1]:8100"},
        {"секрет", "127.0.0.1", {}, true, "", "LOCALHOST"},
        // A foreign site whose name now leads to 127.0.0.1, and a request without a Host: the
        // loopback peer is judged as another computer.
        {"секрет", "::ffff:127.0.0.1", {}, false, WRONG, "rebind.example:8100"},
        {"секрет", "::1", {{"pw", "wrong"}}, false, WRONG, "rebind.example"},
        {"секрет", "::ffff:127.0.0.1", {{"pw", "секрет"}}, true, "", "rebind.example:8100"},
        {"", "::ffff:127.0.0.1", {}, false, NO_PASSWORD, "rebind.example:8100"},
        {"", "127.0.0.1", {}, false, NO_PASSWORD, ""},
        {"", "::ffff:127.0.0.1", {}, false, NO_PASSWORD, "127.0.0.1.rebind.example"},
    };
    test::TempDir dir;
    Config cfg((dir / "config.json").string());
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        // All rows share one Config, so each must set or erase the password, or it would inherit
        // the previous row's.
        if (c.password.is_null())
            cfg.data.erase("admin_password");
        else
            cfg.data["admin_password"] = c.password;
        RecentFailures wrong(PASSWORD_GUESSES, PASSWORD_GUESS_WINDOW, PASSWORD_GUESS_PEERS);
        EXPECT_EQ(can_edit(c.peer, post_with({{"Host", c.host}}), cfg, c.form, wrong), std::make_pair(c.ok, c.why));
    }
}

// One IPv6 network hands its hosts ever new addresses: its /64 shares one limit, while IPv4
// neighbours count each on their own. The warning names the address itself.
TEST(Access, AnIpv6NetworkSharesOnePasswordLimit) {
    test::TempDir dir;
    Config cfg((dir / "config.json").string());
    cfg.data["admin_password"] = "секрет";
    const IncomingRequest req = post_with({{"Host", "pc:8100"}});
    struct Case {
        const char* what;
        // The first address uses up the guesses, then the second tries once. "2001:db8:1:2" is the
        // same first 64 bits in both addresses of the first row. The second row's prefixes end in
        // 4 and 5, which differ only in the 64th bit, so grouping by even one bit less would fail
        // here.
        std::string wrong_from, then_from;
        bool refused;
    } cases[] = {
        {"one /64", "2001:db8:1:2::10", "2001:db8:1:2:ffff:ffff:ffff:1", true},
        {"the next /64", "2001:db8:1:4::10", "2001:db8:1:5::10", false},
        {"IPv4 neighbours", "10.0.2.1", "10.0.2.2", false},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        RecentFailures wrong(PASSWORD_GUESSES, PASSWORD_GUESS_WINDOW, PASSWORD_GUESS_PEERS);
        // The last permitted guess still gets the plain wrong-password answer; the limit shows
        // only on the next attempt.
        for (size_t i = 0; i < PASSWORD_GUESSES; ++i)
            ASSERT_EQ(can_edit(c.wrong_from, req, cfg, {{"pw", "0000"}}, wrong).second, "Неверный пароль.") << c.what;
        const std::string expected = c.refused ? TOO_MANY_GUESSES : "";
        // Sends the right password, so a refusal can come only from the limit.
        EXPECT_EQ(can_edit(c.then_from, req, cfg, {{"pw", "секрет"}}, wrong), std::make_pair(!c.refused, expected))
            << c.what;
        // Each wrong guess is logged once, and the refused attempt adds its own line instead of
        // another of these.
        EXPECT_EQ(log.count("Панель: неверный пароль с " + c.wrong_from), PASSWORD_GUESSES) << c.what;
        EXPECT_EQ(log.count("Панель: слишком много неверных паролей с " + c.then_from + " — изменение отклонено"),
                  c.refused ? 1u : 0u)
            << c.what;
    }
}

// A guesser with thousands of addresses cannot free its blocked address by filling the book of
// wrong passwords with the others.
TEST(Access, ManyOtherGuessersLeaveABlockedAddressBlocked) {
    test::TempDir dir;
    Config cfg((dir / "config.json").string());
    cfg.data["admin_password"] = "секрет";
    test::LogCapture log;
    RecentFailures wrong(PASSWORD_GUESSES, PASSWORD_GUESS_WINDOW, PASSWORD_GUESS_PEERS);
    const IncomingRequest req = post_with({{"Host", "pc:8100"}});
    // Captures by reference, so every attempt counts in the same record of failures.
    auto try_from = [&](const std::string& peer, const std::string& pw) {
        return can_edit(peer, req, cfg, {{"pw", pw}}, wrong);
    };
    for (size_t i = 0; i < PASSWORD_GUESSES; ++i)
        ASSERT_EQ(try_from("::ffff:10.0.0.5", "0000"), std::make_pair(false, std::string("Неверный пароль.")));
    // One wrong guess from each of PASSWORD_GUESS_PEERS distinct addresses, which with the blocked
    // one makes one more than the record was given. For example, i = 300 gives 10.1.1.44. Each
    // newcomer must still get the ordinary answer, not the limit's.
    for (size_t i = 0; i < PASSWORD_GUESS_PEERS; ++i) {
        const std::string peer = "::ffff:10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        ASSERT_EQ(try_from(peer, "0000"), std::make_pair(false, std::string("Неверный пароль."))) << peer;
    }
    EXPECT_EQ(try_from("::ffff:10.0.0.5", "секрет"), std::make_pair(false, std::string(TOO_MANY_GUESSES)));
    EXPECT_EQ(log.count("Панель: слишком много неверных паролей с 10.0.0.5 — изменение отклонено"), 1u);
}

}  // namespace
}  // namespace kestrelink
