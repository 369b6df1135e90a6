// Other computers' requests for a folder: the key, host and code rules, grants kept across
// reconnects, the limit on wrong codes per source, where the password goes, and giving access
// back; over config.json files, a Windows computer's folders, a PowerShell that answers by the
// text of each script and a clock the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>

#include "folders/folder_place.h"
#include "folders/folder_util.h"
#include "folders/folder_world.h"
#include "folders/folders_probe.h"
#include "support/error_text.h"
#include "support/ps_literal.h"
#include "util/clock.h"
#include "util/text.h"

namespace kestrelink::test {
namespace {

using namespace std::chrono_literals;

const std::string KEY = "Zq3xV9mT_2kLp8RfYw4NcHs6Ju1BdEa7";  // 32 URL-safe characters, as a window makes them
const std::string IP = "10.0.0.7";
const std::string CODE = "1234-5678";

// A key of its own for each of `n` clients.
std::string key_of(int n) {
    std::string key = KEY;
    key[0] = static_cast<char>('a' + n);
    return key;
}

// "ok", or the kind and text of the refusal.
using Outcome = std::string;

class Connect : public ::testing::Test, public FolderWorld {
protected:
    Connect() {
        // Time stands still between the jumps, so the edges of the 900 s window are exact.
        clock.stand_still();
        set_clock(&clock);
        for (const char* p : {"D:\\Фото", "D:\\Общая", "D:\\Сломанная", "D:\\Новая"})
            paths.folder(p);
        load({{"folders",
               {{"Фото", folder("D:\\Фото")},
                {"Общая", folder("D:\\Общая", Json::object(), "change", "")},
                {"Сломанная", folder("D:\\Сломанная", Json::object(), "read", "")},
                {"Новая", folder("D:\\Новая", Json::object(), "read", "")}}}});
        FoldersProbe(*f).state().set("Фото", "");
        FoldersProbe(*f).state().set("Общая", "");
        FoldersProbe(*f).state().set("Сломанная", "папки D:\\Сломанная нет");
        forget_file();
    }
    ~Connect() override { set_clock(nullptr); }

    static Json request(const std::string& share, const Json& code, const std::string& key = KEY,
                        const Json& host = "PC-2") {
        Json d = {{"share", share}, {"client_key", key}, {"client_host", host}};
        if (!code.is_null()) d["code"] = code;
        return d;
    }
    Outcome outcome(const Json& d, const std::string& ip = IP) {
        try {
            last = f->connect(ip, d);
            return "ok";
        } catch (const Error& e) {
            return std::string(e.kind()) + ": " + e.what();
        }
    }
    std::string h(const std::string& key = KEY) const { return key_hash(key); }
    Json grant(const std::string& name, const std::string& key = KEY) const {
        return live("folders")[name]["grants"].value(h(key), Json());
    }
    // The description the last script gave the account.
    std::string description() const {
        const std::string script = scripts().back();
        const size_t at = script.find("-Description ") + 13;
        auto literal = read_ps_literal(script, at);
        return literal ? literal->value : "<none>";
    }

    TestClock clock;
    Json last;
};

const Outcome OK = "ok";
const Outcome NO_KEY = "ValidationError: нет ключа клиента";
const Outcome NOT_HERE = "NotFoundError: такой папки здесь нет в сети";
const Outcome WRONG = "PermissionError: неверный код доступа";
const Outcome TOO_MANY = "PermissionError: слишком много неверных кодов — подождите 15 минут";

// Code points count, not bytes; a short key is refused before anything is locked or counted.
TEST_F(Connect, KeysOfTwentyCharactersAndMore) {
    struct Case {
        const char* what;
        Json key;
        Outcome expected;
    } cases[] = {
        {"19", std::string(19, 'k'), NO_KEY},
        {"20", std::string(20, 'k'), OK},
        {"19 Cyrillic (38 bytes)", "ключключключключклю", NO_KEY},
        {"20 Cyrillic", "ключключключключключ", OK},
        {"missing", nullptr, NO_KEY},
        {"false", false, NO_KEY},
        {"a number of 20 digits", 12345678901234567890u, OK},
    };
    for (const auto& c : cases) {
        Json d = {{"share", "Общая"}};
        if (!c.key.is_null()) d["client_key"] = c.key;
        EXPECT_EQ(outcome(d), c.expected) << c.what;
    }
    EXPECT_EQ(outcome(Json::array({KEY})), NO_KEY);  // a body that is no object holds no key
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(outcome(request("Фото", "", "short")), NO_KEY);
    EXPECT_EQ(FoldersProbe(*f).fails().keys(), 0u);
    EXPECT_EQ(log.count("неверный код"), 0u);
    EXPECT_EQ(outcome(request("Фото", CODE)), OK);
}

TEST_F(Connect, TheHostIsCleanedCutOrTheAddress) {
    const std::string allowed50 = "Ab_1.-" + std::string(44, 'x');
    // Two-byte letters: the cuts count characters.
    auto zh = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "Ж";
        return s;
    };
    struct Case {
        const char* what;
        Json host;
        std::string recorded;
        std::string description;
    } cases[] = {
        {"removed characters", "PC-1/ЛАБ<?>", "PC-1ЛАБ", "Kestrelink: папки для PC-1ЛАБ"},
        {"blanks and dots kept", "Бух. отдел_2", "Бух. отдел_2", "Kestrelink: папки для Бух. отдел_2"},
        {"only removed characters", "/<>?*", IP, "Kestrelink: папки для " + IP},
        {"none", nullptr, IP, "Kestrelink: папки для " + IP},
        {"50 allowed", allowed50, allowed50.substr(0, 40), "Kestrelink: папки для " + allowed50.substr(0, 26)},
        {"30: the description is 48", zh(30), zh(30), "Kestrelink: папки для " + zh(26)},
        {"a number", 42, "42", "Kestrelink: папки для 42"},
    };
    EXPECT_EQ(cp_length(cases[5].description), 48u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json d = request("Общая", "");
        if (c.host.is_null())
            d.erase("client_host");
        else
            d["client_host"] = c.host;
        ASSERT_EQ(outcome(d), OK);
        EXPECT_EQ(live("folder_clients")[h()]["host"], c.recorded);
        EXPECT_EQ(description(), c.description);
    }
}

// A folder re-pointed after it was opened (a junction planted in its place) is refused with the
// reason, also to a client admitted before and after a pass found it: no script runs on where it
// leads now, the owner's window says why, and a peer retrying costs no log line.
TEST_F(Connect, AFolderThatLeadsElsewhereIsRefusedAndNothingRuns) {
    ASSERT_EQ(outcome(request("Общая", nullptr)), "ok");
    paths.folder("C:\\Windows\\System32");
    paths.aliases["D:\\Общая"] = "C:\\Windows\\System32";
    forget_file();
    const size_t mentions = log.count("«Общая»");
    const Outcome refused = std::string("PermissionError: ") + MOVED_REFUSAL;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        Json d;
    } cases[] = {
        {"admitted before", [] {}, request("Общая", nullptr)},
        {"a new client", [] {}, request("Общая", nullptr, key_of(1))},
        {"after a pass found it", [&] { f->reconcile(); }, request("Общая", nullptr, key_of(2))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const size_t before = runs();
        EXPECT_EQ(outcome(c.d), refused);
        EXPECT_EQ(runs(), before);
        EXPECT_EQ(FoldersProbe(*f).state().get("Общая"), moved_state("D:\\Общая"));
    }
    for (const std::string& script : scripts())
        EXPECT_EQ(script.find("System32"), std::string::npos) << script;
    EXPECT_TRUE(saved().is_null());
    EXPECT_EQ(live("folders")["Общая"]["grants"].size(), 1u);
    // The pass's line only.
    EXPECT_EQ(log.count("«Общая»"), mentions + 1);
    EXPECT_TRUE(log.has(Level::Warning, "Папки ведут теперь в другое место и не раздаются: «Общая» (D:\\Общая)"));
    for (const Json& offered : f->public_list())
        EXPECT_NE(offered["name"], "Общая");
}

// Only the digits count; anything else is a wrong code.
TEST_F(Connect, TheCodesDigitsDecide) {
    struct Case {
        Json code;
        Outcome expected;
    } cases[] = {
        {"1234-5678", OK},   {"1234 5678", OK},     {"12345678", OK}, {" 12-34-56-78 ", OK}, {"8765-4321", WRONG},
        {"1234-567", WRONG}, {"1234-56789", WRONG}, {nullptr, WRONG}, {"", WRONG},           {12345678, OK},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string ip = "10.0.1." + std::to_string(++n);
        EXPECT_EQ(outcome(request("Фото", c.code, key_of(n)), ip), c.expected) << c.code;
        EXPECT_EQ(grant("Фото", key_of(n)).is_null(), c.expected != OK) << c.code;
    }
    // Each wrong one is logged with the host and the address; nothing else is.
    EXPECT_EQ(log.count("Папка «Фото»: неверный код от PC-2 (10.0.1.5)"), 1u);
    EXPECT_EQ(log.count("неверный код"), 5u);
}

// A grant holder is not asked again and keeps the time of its grant; after a revocation or its
// own disconnect the code is asked again.
TEST_F(Connect, AGrantHolderReconnectsWithoutTheCodeUntilItsGrantGoes) {
    ASSERT_EQ(outcome(request("Фото", CODE)), OK);
    const std::string first_password = last["password"];
    const Json since = grant("Фото");
    EXPECT_EQ(log.records().back().message, "Папка «Фото»: PC-2 подключил (10.0.0.7), klc_" + h().substr(0, 10));

    clock.advance(3h);
    for (const Json& code : {Json(nullptr), Json("0000-0000")}) {
        ASSERT_EQ(outcome(request("Фото", code, KEY, "PC-2-new"), "10.0.0.9"), OK);
        EXPECT_EQ(log.records().back().message,
                  "Папка «Фото»: PC-2-new переподключил (10.0.0.9), klc_" + h().substr(0, 10));
        EXPECT_EQ(grant("Фото"), since);
        EXPECT_NE(last["password"], first_password);
    }
    const Json record = saved()["folder_clients"][h()];
    EXPECT_EQ(record["host"], "PC-2-new");
    EXPECT_EQ(record["ip"], "10.0.0.9");
    EXPECT_NE(record["seen"], since["t"]);
    EXPECT_EQ(FoldersProbe(*f).fails().keys(), 0u);

    f->give_back("Фото", h());
    EXPECT_EQ(outcome(request("Фото", nullptr)), WRONG);
    ASSERT_EQ(outcome(request("Фото", CODE)), OK);
    EXPECT_EQ(f->disconnect("10.0.0.99", request("Фото", nullptr)), (Json{{"ok", true}}));
    EXPECT_TRUE(grant("Фото").is_null());
    EXPECT_EQ(outcome(request("Фото", "")), WRONG);
}

// The tenth wrong code is still answered as wrong; from then on the source is refused, whatever
// it asks, until exactly 900 s after the oldest of the ten.
TEST_F(Connect, TenWrongCodesShutTheSourceOutFor900SecondsAfterTheOldest) {
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(outcome(request("Фото", "0000-0000")), WRONG);
        clock.advance(1s);
    }
    EXPECT_EQ(outcome(request("Фото", CODE)), OK);  // nine: still admitted, and nothing cleared

    EXPECT_EQ(outcome(request("Фото", "0000-0000", key_of(1))), WRONG);  // the tenth, 9 s after the first
    const size_t ran = runs();
    struct Case {
        const char* what;
        Json d;
        std::string ip;
        Outcome expected;
    } cases[] = {
        {"the right code", request("Фото", CODE, key_of(1)), IP, TOO_MANY},
        {"a grant holder", request("Фото", nullptr), IP, TOO_MANY},
        {"a folder without code", request("Общая", ""), IP, TOO_MANY},
        {"no such folder", request("Нет", ""), IP, TOO_MANY},
        {"another address", request("Фото", CODE, key_of(2)), "10.0.0.8", OK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.d, c.ip), c.expected) << c.what;

    clock.advance(900s - 9s - 1ms);
    EXPECT_EQ(outcome(request("Общая", "")), TOO_MANY);
    clock.advance(1ms);
    EXPECT_EQ(outcome(request("Общая", "")), OK);
    EXPECT_EQ(runs(), ran + 2);  // a refused source never reaches PowerShell
    EXPECT_EQ(log.count("неверный код"), 10u);
}

// One IPv6 network hands its hosts ever new addresses: its /64 shares one limit. IPv4 addresses
// count each on their own.
TEST_F(Connect, AnIpv6NetworkSharesOneLimit) {
    struct Case {
        const char* what;
        std::string wrong_from, then_from;
        Outcome then;
    } cases[] = {
        {"one /64", "2001:db8:1:2::10", "2001:db8:1:2:ffff:ffff:ffff:1", TOO_MANY},
        {"the next /64", "2001:db8:1:4::10", "2001:db8:1:5::10", OK},
        {"IPv4 neighbours", "10.0.2.1", "10.0.2.2", OK},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(outcome(request("Фото", "1", key_of(i)), c.wrong_from), WRONG) << c.what;
        EXPECT_EQ(outcome(request("Общая", ""), c.then_from), c.then) << c.what;
    }
    // The warning names the address itself.
    EXPECT_EQ(log.count("Папка «Фото»: неверный код от PC-2 (2001:db8:1:2::10)"), 10u);
}

// A guesser with thousands of addresses cannot free its blocked address by filling the book of
// wrong codes with the others.
TEST_F(Connect, ManyOtherSourcesLeaveABlockedSourceBlocked) {
    for (size_t i = 0; i < WRONG_CODES; ++i)
        ASSERT_EQ(outcome(request("Фото", "0000-0000")), WRONG);
    clock.advance(1s);
    for (size_t i = 0; i < WRONG_CODE_SOURCES; ++i) {
        const std::string ip = "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        ASSERT_EQ(outcome(request("Фото", "0000-0000"), ip), WRONG) << ip;
    }
    EXPECT_EQ(FoldersProbe(*f).fails().keys(), WRONG_CODE_SOURCES);
    EXPECT_EQ(outcome(request("Фото", CODE)), TOO_MANY);
    EXPECT_EQ(runs(), 0u);
}

// A source whose wrong codes are all older than the window is forgotten, so the book does not
// grow with every address that ever guessed.
TEST_F(Connect, ASourceWithoutRecentWrongCodesIsForgotten) {
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(outcome(request("Фото", "1"), "10.0.3." + std::to_string(i)), WRONG);
    EXPECT_EQ(FoldersProbe(*f).fails().keys(), 3u);
    clock.advance(900s);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(outcome(request("Общая", ""), "10.0.3." + std::to_string(i)), OK);
    EXPECT_EQ(FoldersProbe(*f).fails().keys(), 0u);
}

TEST_F(Connect, OnlyOfferedFoldersOfThatExactName) {
    struct Case {
        std::string share;
        Outcome expected;
    } cases[] = {
        {"Сломанная", NOT_HERE}, {"фото", NOT_HERE}, {"Нет", NOT_HERE},
        {"", NOT_HERE},          {"Новая", OK},  // not checked since the start: offered
        {"Общая", OK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(request(c.share, "")), c.expected) << c.share;
    EXPECT_EQ(FoldersProbe(*f).fails().keys(), 0u);
    EXPECT_EQ(runs(), 2u);
    EXPECT_EQ(log.count("неверный код"), 0u);
}

// The account, the share and the rights in one run, the share before the rights.
TEST_F(Connect, OneScriptMakesAccountShareAndRights) {
    ASSERT_EQ(outcome(request("Фото", CODE, KEY, "O'Brien’s PC")), OK);
    const std::string account = "klc_" + h().substr(0, 10);
    EXPECT_EQ(scripts(), std::vector<std::string>{Folders::_ps_account(account, "Kestrelink: папки для OBriens PC") +
                                                  Folders::_ps_share("Фото", "D:\\Фото") +
                                                  Folders::_ps_grant("Фото", "PC-1\\" + account, "read")});
    EXPECT_EQ(Folders::_ps_account("klc_0123456789", "Kestrelink: папки для O'Brien’s PC"),
              golden("account_script.txt"));
    EXPECT_EQ(rights.grants(), (std::vector<FakeFolderRights::Grant>{{"D:\\Фото", "PC-1\\" + account, false}}));

    // The reply, its keys in order; rights "change" where the folder records none.
    std::vector<std::string> keys;
    for (const auto& [k, v] : last.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "share", "computer", "user", "password", "rights"}));
    EXPECT_EQ(last["ok"], true);
    EXPECT_EQ(last["share"], "Фото");
    EXPECT_EQ(last["computer"], "PC-1");
    EXPECT_EQ(last["user"], "PC-1\\" + account);
    EXPECT_EQ(last["password"].get<std::string>().size(), 20u);
    EXPECT_EQ(last["rights"], "read");
    {
        std::lock_guard hold(cfg->lock);
        cfg->data["folders"]["Общая"].erase("rights");
    }
    ASSERT_EQ(outcome(request("Общая", "")), OK);
    EXPECT_EQ(last["rights"], "change");
    EXPECT_NE(scripts().back().find("-AccessRight Change"), std::string::npos);

    // Records as the configuration keeps them, as the last connect left them.
    const Json file = saved();
    EXPECT_EQ(file["folder_clients"][h()], (Json{{"account", account},
                                                 {"host", "PC-2"},
                                                 {"ip", IP},
                                                 {"seen", file["folders"]["Фото"]["grants"][h()]["t"]}}));
    EXPECT_EQ(file["folders"]["Общая"]["grants"][h()].size(), 1u);
}

// The first 10 digits of a ClientId travel in clear in the account name: a client whose id was
// made to share them with an admitted one's gets an account of its own, with as many more digits
// as it takes, and the admitted clients keep their accounts, passwords and grants, also through
// the newcomer's departure.
TEST_F(Connect, AClientSharingTheFirstDigitsOfAnothersIdGetsAnAccountOfItsOwn) {
    const std::string mine = h();
    // An id that shares the first `n` digits of this client's, and no more.
    auto sharing = [&](size_t n) {
        std::string id = mine;
        id[n] = id[n] == '0' ? '1' : '0';
        return id;
    };
    const Json since = {{"t", "07.03.2025 14:05"}};
    const Json admitted = {{sharing(10), client("klc_" + mine.substr(0, 10), "PC-A")},
                           {sharing(11), client("klc_" + mine.substr(0, 11), "PC-B")}};
    {
        std::lock_guard hold(cfg->lock);
        cfg->data["folder_clients"] = admitted;
        cfg->data["folders"]["Фото"]["grants"] = {{sharing(10), since}, {sharing(11), since}};
    }
    ASSERT_EQ(outcome(request("Фото", CODE)), OK);
    const std::string account = "klc_" + mine.substr(0, 12);
    EXPECT_EQ(last["user"], "PC-1\\" + account);
    EXPECT_EQ(live("folder_clients")[mine]["account"], account);
    ASSERT_EQ(runs(), 1u);
    EXPECT_EQ(scripts()[0].find("'klc_" + mine.substr(0, 10) + "'"), std::string::npos);
    EXPECT_EQ(scripts()[0].find("'klc_" + mine.substr(0, 11) + "'"), std::string::npos);

    ASSERT_EQ(f->disconnect(IP, request("Фото", nullptr)), (Json{{"ok", true}}));
    const auto run = scripts();
    ASSERT_EQ(run.size(), 3u);  // its rights taken back, then its account deleted
    EXPECT_EQ(run[1], Folders::_ps_revoke("Фото", "PC-1\\" + account));
    EXPECT_EQ(run[2], Folders::_ps_delete_account(account));
    const Json file = saved();
    EXPECT_EQ(file["folder_clients"], admitted);
    EXPECT_EQ(file["folders"]["Фото"]["grants"], (Json{{sharing(10), since}, {sharing(11), since}}));

    // Every name up to all 16 digits held (only a hand-edited record can hold the last, here in
    // other letter case, as Windows would take it): refused, nothing run or stored.
    {
        std::lock_guard hold(cfg->lock);
        for (size_t n = 12; n < 16; ++n)
            cfg->data["folder_clients"][sharing(n)] = client("klc_" + mine.substr(0, n), "PC-C");
        cfg->data["folder_clients"]["ffffffffffffffff"] = client(upper("klc_" + mine), "PC-D");
    }
    forget_file();
    EXPECT_EQ(outcome(request("Фото", CODE)),
              "RuntimeError: имя учётной записи для этого компьютера уже занято другим компьютером");
    EXPECT_EQ(runs(), 3u);
    EXPECT_FALSE(live("folder_clients").contains(mine));
    EXPECT_TRUE(saved().is_null());
}

// A script that fails changes no record and counts nothing; its error reaches the caller.
TEST_F(Connect, AFailingScriptLeavesTheRecordsAsTheyWere) {
    fail_when("New-LocalUser", "Пароль не отвечает требованиям политики.");
    EXPECT_EQ(error_text<RuntimeError>([&] { f->connect(IP, request("Фото", CODE)); }),
              "Пароль не отвечает требованиям политики.");
    forget_rules();
    when("Get-LocalUser", {.timeout = true});
    EXPECT_THROW(f->connect(IP, request("Фото", CODE)), TimeoutError);
    forget_rules();
    rights.fail_with("права на папку не выданы: Отказано в доступе.");
    EXPECT_EQ(error_text<RuntimeError>([&] { f->connect(IP, request("Фото", CODE)); }),
              "права на папку не выданы: Отказано в доступе.");
    // A folder that is gone gets no script at all.
    rights.fail_with("");
    paths.folders.erase(std::find(paths.folders.begin(), paths.folders.end(), "D:\\Фото"));
    const size_t before = runs();
    EXPECT_EQ(error_text<RuntimeError>([&] { f->connect(IP, request("Фото", CODE)); }), "папки D:\\Фото нет");
    EXPECT_EQ(runs(), before);
    EXPECT_TRUE(rights.grants().empty());
    EXPECT_EQ(live("folder_clients"), Json::object());
    EXPECT_EQ(grant("Фото"), Json());
    EXPECT_TRUE(saved().is_null());
    EXPECT_EQ(FoldersProbe(*f).fails().keys(), 0u);
    EXPECT_TRUE(log.records().empty());
}

// The password goes only into the reply and the child's KL_FOLDER_PW; neither it nor the client
// key reaches an argument, a script, config.json or the log.
TEST_F(Connect, SecretsStayOutOfScriptsFilesAndTheLog) {
    std::set<std::string> passwords;
    for (const char* share : {"Фото", "Общая", "Фото"}) {
        ASSERT_EQ(outcome(request(share, CODE)), OK);
        passwords.insert(last["password"].get<std::string>());
        const auto call = processes.calls().back();
        ASSERT_EQ(call.options.env.size(), 1u);
        EXPECT_EQ(call.options.env[0],
                  std::make_pair(std::string("KL_FOLDER_PW"), last["password"].get<std::string>()));
    }
    EXPECT_EQ(passwords.size(), 3u);  // a new one each time
    f->disconnect(IP, request("Фото", nullptr));
    std::string everything = read_file(file());
    for (const auto& call : processes.calls()) {
        for (const std::string& a : call.argv)
            everything += a + "\n";
        everything += call.script();
    }
    for (const auto& r : log.records())
        everything += r.message + "\n";
    for (const std::string& secret : passwords)
        EXPECT_EQ(everything.find(secret), std::string::npos);
    EXPECT_EQ(everything.find(KEY), std::string::npos);
}

TEST_F(Connect, DisconnectGivesTheGrantBack) {
    struct Case {
        const char* what;
        Json d;
    } quiet[] = {
        {"no such folder", request("Нет", nullptr)},
        {"no grant", request("Фото", nullptr)},
        {"another case", request("фото", nullptr)},
    };
    for (const auto& c : quiet)
        EXPECT_EQ(f->disconnect(IP, c.d), (Json{{"ok", true}})) << c.what;
    EXPECT_EQ(runs(), 0u);
    EXPECT_TRUE(log.records().empty());
    EXPECT_TRUE(saved().is_null());
    EXPECT_EQ(error_text<ValidationError>([&] { f->disconnect(IP, request("Фото", nullptr, "short")); }),
              "нет ключа клиента");
    EXPECT_EQ(error_text<ValidationError>([&] { f->disconnect(IP, Json("x")); }), "нет ключа клиента");

    ASSERT_EQ(outcome(request("Фото", CODE)), OK);
    const std::string account = "klc_" + h().substr(0, 10);
    fail_when("Revoke-SmbShareAccess", "Отказано в доступе.");
    EXPECT_EQ(error_text<RuntimeError>([&] { f->disconnect(IP, request("Фото", nullptr)); }), "Отказано в доступе.");
    EXPECT_FALSE(grant("Фото").is_null());

    forget_rules();
    EXPECT_EQ(f->disconnect("10.9.9.9", request("Фото", nullptr)), (Json{{"ok", true}}));
    EXPECT_EQ(scripts()[scripts().size() - 2], Folders::_ps_revoke("Фото", "PC-1\\" + account));
    EXPECT_TRUE(log.has(Level::Info, "Папка «Фото»: PC-2 отключил папку у себя (" + account + ")"));
    EXPECT_EQ(saved()["folder_clients"], Json::object());  // its last grant: the account went too
}

// The folder's rights reach the folder that was checked, also when its owner puts a link to
// another folder in its place while PowerShell makes the account and the share: the grant goes
// through the folder held since the check, never through the path's text.
TEST(FolderRights, LandOnTheCheckedFolderWhereverThePathLeadsByThen) {
    const std::string id = key_hash(KEY), account = "PC-1\\klc_" + id.substr(0, 10);
    struct Case {
        const char* what;
        std::function<void(FolderWorld&)> run;
        bool modify;
    } cases[] = {
        {"a peer's connect",
         [](FolderWorld& w) {
             w.f->connect(IP, {{"share", "Общая"}, {"client_key", KEY}});
         },
         true},
        {"the pass", [](FolderWorld& w) { w.f->reconcile(); }, true},
        {"new rights",
         [](FolderWorld& w) {
             w.f->update("Общая", {{"rights", "read"}}, &w.admin);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FolderWorld w;
        w.paths.folder("D:\\Общая");
        w.paths.folder("C:\\Секрет");
        w.load({{"folders",
                 {{"Общая", FolderWorld::folder("D:\\Общая", {{id, {{"t", "07.03.2025 14:05"}}}}, "change", "")}}},
                {"folder_clients", {{id, FolderWorld::client("klc_" + id.substr(0, 10), "PC-2")}}}});
        w.when("Grant-SmbShareAccess", {.before = [&w] { w.paths.aliases["D:\\Общая"] = "C:\\Секрет"; }});
        c.run(w);
        EXPECT_EQ(w.rights.grants(), (std::vector<FakeFolderRights::Grant>{{"D:\\Общая", account, c.modify}}));
        for (const std::string& script : w.scripts())
            EXPECT_EQ(script.find("Секрет"), std::string::npos) << script;
    }
}

}  // namespace
}  // namespace kestrelink::test
