// Another computer's folder as a drive letter: connect, reconnect and disconnect over a Windows
// user of the fake seams and a sharing computer served on another loopback address.
#include "folders/mounts.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/gui_settings.h"
#include "fakes/fake_drives.h"
#include "fakes/fake_elevation.h"
#include "fakes/memory_feed.h"
#include "folders/drives.h"
#include "platform/drives.h"
#include "platform/http_client.h"
#include "support/error_text.h"
#include "support/free_port.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/text.h"
#include "util/time_text.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;
using test::error_text;
using test::FakeDrives;
using test::HttpTestServer;

// Sent in the connect reply and expected back unchanged in the credential, in the add_connection
// call and in the recorded entry. The doubled backslash is one character in the string.
constexpr const char* PEER_USER = "PC-2\\klc_0a1b2c3d4e5f6a7b";
constexpr const char* CONNECT = "/api/folders/connect";
constexpr const char* DISCONNECT = "/api/folders/disconnect";

// One Windows user and one sharing computer, built anew for each test. The fakes record the drive
// and credential calls, peer records the requests, and gui holds the settings where the drives and
// the client key are kept. The member mount hides the free function of that name inside the
// struct, so the call there has to be qualified.
struct MountWorld {
    MountWorld() {
        // mount sends this name as client_host, which is why the request body is expected to end
        // in PC-1.
        env.set("COMPUTERNAME", "PC-1");
        grant("Фото", "pw-1");
        // Answered from the start, so a test that only disconnects needs no setup of its own for
        // the notice.
        peer.set(DISCONNECT, {.body = R"({"ok": true})"});
    }

    // The sharing computer's answer to the next connects.
    void grant(const std::string& share, const std::string& password) { grant_on(peer, share, password); }
    // Static, so that a test with several sharing computers can give each of them an answer. A
    // later grant replaces the earlier one on the same computer: after grant("Архив", "pw-2") the
    // next connect receives pw-2.
    static void grant_on(HttpTestServer& computer, const std::string& share, const std::string& password) {
        computer.set(CONNECT, {.body = json_dump(Json{{"ok", true},
                                                      {"share", share},
                                                      {"computer", "PC-2"},
                                                      {"user", PEER_USER},
                                                      {"password", password},
                                                      {"rights", "read"}})});
    }

    // The port is known only once peer is running, so the record is built on each call instead of
    // being a constant.
    Json server() const {
        return Json{{"ip", "127.0.0.2"}, {"panel", peer.port()}, {"host", "PC-2"}, {"host_id", "id-2"}};
    }
    static Json folder(const std::string& name = "Фото") { return Json{{"name", name}, {"rights", "read"}}; }

    // Covers the common case of the default folder on peer. Tests that need another folder, server
    // record or settings object call the free function themselves.
    Json mount(const std::string& letter, const std::string& code = "1234-5678", bool persistent = true) {
        return kestrelink::mount(gui, server(), folder(), code, letter, persistent);
    }

    // Null while no drive was ever recorded, but an empty object after the last one is unmounted.
    // The tests tell these two states apart, so a change that writes an empty object early would
    // show.
    Json mounts() {
        return gui.with([](const Json& d) { return json_member(d, "mounts"); });
    }
    // Writes the record alone: no connection and no credential come with it. A test that needs
    // those sets them up separately in drives.
    void set_mounts(const Json& m) {
        gui.with([&](Json& d) { d["mounts"] = m; });
    }
    // Reads the settings directly instead of calling client_key, so a test sees what a connect
    // really stored.
    std::string key() {
        return gui.with([](const Json& d) { return json_text(json_member(d, "client_key")); });
    }
    // What the peer (host_id id-2) is sent in place of the stored key.
    std::string peer_key() { return folder_key(key(), "id-2"); }
    // The parsed bodies sent to one path, in the order of peer.requests(), so that index 0 is the
    // first connect or disconnect.
    std::vector<Json> bodies(const std::string& path) const {
        std::vector<Json> out;
        for (const auto& r : peer.requests())
            if (r.target == path) out.push_back(json_parse(r.body));
        return out;
    }
    // Taken from the calls and not from the stored credentials, because two writes to one address
    // leave one credential but must be seen here as two.
    std::vector<std::string> targets_written() const {
        std::vector<std::string> out;
        for (const auto& c : drives.calls())
            if (c.name == "cred_write") out.push_back(c.credential.target);
        return out;
    }

    test::ScopedEnv env;
    FakeDrives drives;
    test::FakeElevation elevation;
    test::LogCapture log;
    // Has to stand before gui, whose initializer takes its path from it. Members are destroyed in
    // reverse order, so gui is also gone before the directory object is.
    test::TempDir tmp;
    GuiSettings gui{(tmp / "окно.json").string()};
    HttpTestServer peer{"127.0.0.2"};
};

// An entry as mount writes it, for records a test starts from.
Json entry(const std::string& letter, const std::string& ip, int panel, const std::string& host_id,
           const std::string& share = "Фото") {
    return Json{{"letter", letter},
                {"ip", ip},
                {"panel", panel},
                {"host", ip},
                {"host_id", host_id},
                {"share", share},
                {"unc", "\\\\" + ip + "\\" + share},
                {"rights", "change"},
                {"user", PEER_USER},
                {"persistent", true},
                {"t", "01.03.2025 10:00"}};
}

TEST(Mount, ConnectsTheFolderAndRecordsTheDrive) {
    MountWorld w;
    // The entry's time is kept to the minute, and the minute may turn while mount runs. Reading
    // the clock on both sides lets either value pass.
    const std::string before = local_minute_text(clock().wall_now());
    const Json result = w.mount(" z: ");
    const std::string after = local_minute_text(clock().wall_now());
    const std::string unc = "\\\\127.0.0.2\\Фото";
    EXPECT_EQ(result, (Json{{"ok", true}, {"letter", "Z"}, {"unc", unc}, {"note", ""}}));

    // One request, JSON in ASCII, with no header but its type.
    const auto requests = w.peer.requests();
    // ASSERT, not EXPECT: the lines below index requests[0], which must not be read when nothing
    // arrived.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, CONNECT);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Expect"), "");
    EXPECT_EQ(requests[0].header("X-Kestrelink"), "");
    EXPECT_EQ(requests[0].body, R"({"share": "\u0424\u043e\u0442\u043e", "code": "1234-5678", "client_key": ")" +
                                    w.peer_key() + R"(", "client_host": "PC-1"})");

    // The order matters. The letter is looked up before the computer is asked, and the credential
    // is written before the connection is made, so it is already there when Windows connects.
    EXPECT_EQ(w.drives.names(), (std::vector<std::string>{"get_connection", "cred_write", "add_connection"}));
    const auto calls = w.drives.calls();
    EXPECT_EQ(calls[0].local, "Z:");
    EXPECT_EQ(calls[1].credential.target, "127.0.0.2");
    EXPECT_EQ(calls[1].credential.user, PEER_USER);
    // The credential holds the password as UTF-16LE without a terminator, so the four characters
    // of pw-1 take eight bytes, while add_connection gets the plain string.
    EXPECT_EQ(calls[1].credential.blob, utf16le("pw-1"));
    EXPECT_EQ(calls[2].local, "Z:");
    EXPECT_EQ(calls[2].remote, unc);
    EXPECT_EQ(calls[2].user, PEER_USER);
    EXPECT_EQ(calls[2].password, "pw-1");
    // The persistent flag of the call turns into this flag, which makes Windows remember the drive
    // for the next logon.
    EXPECT_EQ(calls[2].flags, platform::kConnectUpdateProfile);

    Json e = w.mounts()["Z"];
    const std::string t = e["t"];
    EXPECT_TRUE(t == before || t == after) << t;
    // The time was checked above and differs from run to run, so it is taken out before the entry
    // is compared as a whole.
    e.erase("t");
    EXPECT_EQ(json_dump(e), json_dump(Json{{"letter", "Z"},
                                           {"ip", "127.0.0.2"},
                                           {"panel", w.peer.port()},
                                           {"host", "PC-2"},
                                           {"host_id", "id-2"},
                                           {"share", "Фото"},
                                           {"unc", unc},
                                           {"rights", "read"},
                                           {"user", PEER_USER},
                                           {"persistent", true}}));
    // Ten fields compared above plus t. mounts() returns a copy, so the erase did not touch the
    // stored entry.
    EXPECT_EQ(w.mounts()["Z"].size(), 11u);
    EXPECT_TRUE(w.log.has(Level::Info, "Папка " + unc + " подключена как Z: (" + std::string(PEER_USER) + ")"));
    // The password belongs in the credential store and must not reach the settings, which are
    // saved to a file.
    EXPECT_EQ(json_dump(w.gui.copy()).find("pw-1"), std::string::npos);
}

TEST(Mount, RecordDefaultsAndAConnectNotRemembered) {
    MountWorld w;
    // The reply leaves out computer and rights, and the server record below leaves out host and
    // host_id, so the entry has to fill these in by itself.
    w.peer.set(CONNECT, {.body = json_dump(Json{{"share", "Фото"}, {"user", PEER_USER}, {"password", "pw"}})});
    // The port is given as text here, but the entry must hold it as a number.
    const Json server{{"ip", "127.0.0.2"}, {"panel", std::to_string(w.peer.port())}};
    mount(w.gui, server, MountWorld::folder(), "", "Y", false);
    const Json e = w.mounts()["Y"];
    EXPECT_EQ(e["panel"], w.peer.port());
    // Without a host the address stands in for it, while a missing host_id is recorded as an empty
    // string.
    EXPECT_EQ(e["host"], "127.0.0.2");
    EXPECT_EQ(e["host_id"], "");
    EXPECT_EQ(e["rights"], "change");
    EXPECT_EQ(e["persistent"], false);
    // A drive that is not to be remembered is connected with no flags at all, so Windows does not
    // restore it at the next logon.
    EXPECT_EQ(w.drives.calls().back().flags, 0u);
    EXPECT_EQ(w.bodies(CONNECT)[0]["code"], "");
}

TEST(Mount, TheLetterAsTyped) {
    MountWorld w;
    struct Case {
        // Spaces, tabs, line ends and colons around the letter do not count, nor does a trailing
        // backslash. For example "\t: w :\n" gives W, and the drive calls then use "W:".
        std::string typed, letter;
    } cases[] = {{" z: ", "Z"}, {"y", "Y"}, {"X:", "X"}, {"\t: w :\n", "W"}, {":v:\\", "V"}};
    for (const Case& c : cases) {
        // One world serves all the cases, so the calls of the previous letter are dropped;
        // otherwise calls()[0] would still be the lookup of the first one.
        w.drives.forget_calls();
        EXPECT_EQ(w.mount(c.typed)["letter"], c.letter) << c.typed;
        EXPECT_TRUE(w.mounts().contains(c.letter));
        EXPECT_EQ(w.drives.calls()[0].local, c.letter + ":");
        EXPECT_EQ(w.drives.calls().back().local, c.letter + ":");
    }
}

// A text without a letter would be read past its end: it is refused before anything happens.
TEST(Mount, NoLetterIsRefusedBeforeAnything) {
    MountWorld w;
    for (const std::string typed : {"", ":", " :: ", "\t"}) {
        EXPECT_EQ(error_text<ValidationError>([&] { w.mount(typed); }), "укажите букву диска") << typed;
    }
    EXPECT_TRUE(w.drives.calls().empty());
    EXPECT_TRUE(w.peer.requests().empty());
    // Still an empty object, so not even a client key was made for the refused connect.
    EXPECT_EQ(w.gui.copy(), Json::object());
}

TEST(Mount, ALetterInUseIsRefusedBeforeAnyRequest) {
    MountWorld w;
    // A remembered drive whose computer is not reachable right now. Windows reports an error for
    // it but still knows its path, so the letter counts as taken just like the connected Y.
    w.drives.connect("Z", "\\\\10.0.0.9\\Старое", platform::kErrorConnectionUnavail);
    w.drives.connect("Y", "\\\\10.0.0.9\\Новое");
    EXPECT_EQ(error_text<RuntimeError>([&] { w.mount("z"); }), "буква Z: уже занята (\\\\10.0.0.9\\Старое)");
    EXPECT_EQ(error_text<RuntimeError>([&] { w.mount("Y"); }), "буква Y: уже занята (\\\\10.0.0.9\\Новое)");
    // One lookup for each refused letter and nothing after it.
    EXPECT_EQ(w.drives.names(), (std::vector<std::string>{"get_connection", "get_connection"}));
    EXPECT_TRUE(w.peer.requests().empty());
}

// A drive Windows no longer knows counts as free: the new folder takes its letter, and the
// computer of the old entry is not told.
TEST(Mount, AStaleEntryOnAFreeLetterIsReplacedSilently) {
    MountWorld w;
    HttpTestServer old("127.0.0.3");
    old.set(DISCONNECT, {.body = R"({"ok": true})"});
    // Only the settings know this drive. The fake Windows has no connection on Z, so the lookup
    // finds the letter free.
    w.set_mounts({{"Z", entry("Z", "127.0.0.3", old.port(), "id-3", "Старое")}});
    w.mount("Z");
    EXPECT_EQ(w.mounts()["Z"]["ip"], "127.0.0.2");
    EXPECT_EQ(w.mounts().size(), 1u);
    EXPECT_TRUE(old.requests().empty());
}

// The logon a computer answers with is stored for its own address alone, whatever host_id it
// claims: the drives of other addresses, of another computer that shares that host_id
// included, keep the logon their own computer gave them.
TEST(Mount, TheLogonIsStoredForTheAnsweringAddressOnly) {
    // The answering computer's own id, the id of another recorded computer, an empty one, and
    // null, which stands for a server record without the field.
    const Json ids[] = {"id-2", "id-3", "", nullptr};
    for (const Json& id : ids) {
        MountWorld w;
        // P claims the same host_id as the answering computer at another address, Q shares its
        // address, R has the other id tried here, and S has none. Matching drives by host_id would
        // wrongly reach P, R or S in one of the rounds.
        w.set_mounts({{"P", entry("P", "127.0.0.5", 1, "id-2")},
                      {"Q", entry("Q", "127.0.0.2", 1, "id-2")},
                      {"R", entry("R", "127.0.0.6", 1, "id-3")},
                      {"S", entry("S", "127.0.0.7", 1, "")}});
        for (const char* other : {"127.0.0.5", "127.0.0.6", "127.0.0.7"})
            w.drives.store({.type = platform::kCredTypeDomainPassword,
                            .target = other,
                            .user = std::string("PC-9\\own_") + other,
                            .blob = utf16le(std::string("pw-") + other)});
        Json server = w.server();
        if (id.is_null())
            server.erase("host_id");
        else
            server["host_id"] = id;
        mount(w.gui, server, MountWorld::folder(), "", "Z");
        EXPECT_EQ(w.targets_written(), std::vector<std::string>{"127.0.0.2"}) << id;
        for (const auto& [target, cred] : w.drives.credentials()) {
            const bool answered = target == "127.0.0.2";
            EXPECT_EQ(cred.user, answered ? PEER_USER : "PC-9\\own_" + target) << id;
            EXPECT_EQ(cred.blob, utf16le(answered ? "pw-1" : "pw-" + target)) << id;
        }
        // The three logons stored beforehand plus the new one: none was lost and none was added
        // elsewhere.
        EXPECT_EQ(w.drives.credentials().size(), 4u) << id;
    }
}

TEST(Mount, ASecondFolderAtOneAddressOverwritesTheCredential) {
    MountWorld w;
    w.mount("Z");
    // Changes the computer's answer between the two connects, so the second one brings another
    // share and another password.
    w.grant("Архив", "pw-2");
    kestrelink::mount(w.gui, w.server(), MountWorld::folder("Архив"), "", "Y");
    EXPECT_EQ(w.targets_written(), (std::vector<std::string>{"127.0.0.2", "127.0.0.2"}));
    // Credentials are kept by address, not by share, so the later password replaces pw-1 for both
    // drives.
    EXPECT_EQ(w.drives.credentials().at("127.0.0.2").blob, utf16le("pw-2"));
    EXPECT_EQ(w.mounts()["Y"]["unc"], "\\\\127.0.0.2\\Архив");
    EXPECT_EQ(w.mounts().size(), 2u);
}

// What the sharing computer refuses with becomes the error; nothing reaches Windows.
TEST(Mount, TheSharingComputersRefusals) {
    MountWorld w;
    const std::string url = w.peer.url(CONNECT);
    // Three outcomes by priority. A non-empty error text in a JSON object is shown as it stands,
    // whatever the status. Without one, a 404 gives OLD_VERSION_TEXT, and any other status gives
    // the address with the HTTP code. So 500 with "[1, 2]", valid JSON but no object, ends as
    // "HTTP 500", and a 302 is reported instead of followed.
    struct Case {
        int status;
        std::string body, text;
    } cases[] = {
        {403, R"({"error": "неверный код доступа"})", "неверный код доступа"},
        {403, R"({"error": "слишком много неверных кодов — подождите 15 минут"})",
         "слишком много неверных кодов — подождите 15 минут"},
        {400, R"({"error": "нет ключа клиента"})", "нет ключа клиента"},
        {404, R"({"error": "такой папки здесь нет в сети"})", "такой папки здесь нет в сети"},
        {500, R"({"error": "на том компьютере не получилось: сбой"})", "на том компьютере не получилось: сбой"},
        {404, "", OLD_VERSION_TEXT},
        {404, "<html>Not Found</html>", OLD_VERSION_TEXT},
        {404, R"({"error": ""})", OLD_VERSION_TEXT},
        {404, R"({"error": null})", OLD_VERSION_TEXT},
        {404, "\xff\xfe", OLD_VERSION_TEXT},
        {403, "Доступ запрещён", url + ": сервер ответил HTTP 403 Forbidden"},
        {500, "[1, 2]", url + ": сервер ответил HTTP 500 Internal Server Error"},
        {302, "", url + ": сервер ответил HTTP 302 Found"},
    };
    for (const Case& c : cases) {
        w.peer.set(CONNECT, {.status = c.status, .body = c.body});
        EXPECT_EQ(error_text<RuntimeError>([&] { w.mount("Z"); }), c.text) << c.status << " " << c.body;
    }
    // Thirteen cases, thirteen lookups: a refused connect leaves Z free, so each round gets past
    // the lookup and stops at the reply, before a credential is written.
    EXPECT_EQ(w.drives.names(), std::vector<std::string>(std::size(cases), "get_connection"));
    EXPECT_TRUE(w.mounts().is_null());
    EXPECT_EQ(w.key().size(), 32u);  // made for the request, and kept
}

TEST(Mount, RecordsAndRepliesWithoutWhatTheyNeed) {
    MountWorld w;
    // A missing field is reported by its name in quotes, and a record without ip or name is found
    // out before the request is sent.
    EXPECT_EQ(error_text<LookupError>([&] {
                  mount(w.gui, Json{{"panel", 1}}, MountWorld::folder(), "", "Z");
              }),
              "'ip'");
    EXPECT_EQ(error_text<LookupError>([&] { mount(w.gui, w.server(), Json::object(), "", "Z"); }), "'name'");
    EXPECT_TRUE(w.peer.requests().empty());
    // Each round takes one needed field out of an otherwise good reply, so the error has to name
    // that very field.
    for (const char* key : {"user", "password", "share"}) {
        Json reply{{"share", "Фото"}, {"user", PEER_USER}, {"password", "pw"}};
        reply.erase(key);
        w.peer.set(CONNECT, {.body = json_dump(reply)});
        EXPECT_EQ(error_text<LookupError>([&] { w.mount("Z"); }), "'" + std::string(key) + "'");
    }
    // Status 200 with a body that is not JSON. The text of the parse error is left open; the test
    // asks only that a ValidationError comes.
    w.peer.set(CONNECT, {.body = "ok"});
    EXPECT_NE(error_text<ValidationError>([&] { w.mount("Z"); }), "<no such error>");
    // The reply is checked in full before the first write: no round got as far as cred_write, so a
    // half-read answer leaves no credential behind.
    for (const auto& c : w.drives.calls())
        EXPECT_EQ(c.name, "get_connection");
}

TEST(Mount, AComputerThatDoesNotAnswer) {
    MountWorld w;
    // A port on which nothing is listening, so the connect itself fails. The message comes from
    // the system and is not compared.
    const Json server{{"ip", "127.0.0.2"}, {"panel", test::free_port()}};
    EXPECT_NE(error_text<RuntimeError>([&] { mount(w.gui, server, MountWorld::folder(), "", "Z"); }),
              "<no such error>");
    EXPECT_TRUE(w.mounts().is_null());
}

TEST(Mount, WindowsRefusals) {
    MountWorld w;
    // The credential is written before the connection is tried, so this failure comes after
    // cred_write has succeeded. The drive is not recorded, because the entry is made only after
    // Windows has connected.
    w.drives.fail["add_connection"] = platform::kErrorSessionCredentialConflict;
    EXPECT_EQ(error_text<RuntimeError>([&] { w.mount("Z"); }),
              "Windows не подключил \\\\127.0.0.2\\Фото: к этому компьютеру уже есть подключение под другим именем "
              "пользователя. Отключите его (net use) или подключите папку по другому адресу компьютера (системный "
              "текст 1219, код 1219)");
    EXPECT_EQ(w.drives.credentials().count("127.0.0.2"), 1u);  // stays for a later connect
    EXPECT_TRUE(w.mounts().is_null());

    // A world of its own, so that the call list starts empty. When the logon cannot be saved,
    // mount stops there and add_connection is not tried.
    MountWorld refused;
    refused.drives.fail["cred_write"] = platform::kErrorAccessDenied;
    EXPECT_EQ(error_text<OsError>([&] { refused.mount("Z"); }),
              "не сохранил вход в диспетчере учётных данных: системный текст 5");
    EXPECT_EQ(refused.drives.names(), (std::vector<std::string>{"get_connection", "cred_write"}));
}

TEST(Mount, TheNoteOfAnElevatedWindow) {
    struct Case {
        uint32_t type;
        std::string note;
    } cases[] = {{1, ""}, {2, ELEVATED_NOTE}, {3, ""}};
    // The connect succeeds for each of the three token types; only type 2 adds the note to the
    // result.
    for (const Case& c : cases) {
        MountWorld w;
        w.elevation.token_type = c.type;
        EXPECT_EQ(w.mount("Z")["note"], c.note) << c.type;
    }
}

TEST(ClientKey, MadeOnceAndSentWithEveryRequest) {
    MountWorld w;
    w.mount("Z");
    const std::string key = w.key();
    EXPECT_EQ(key.size(), 32u);
    // Letters, digits, minus and underscore: characters that go into JSON without escaping.
    EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    w.grant("Архив", "pw-2");
    kestrelink::mount(w.gui, w.server(), MountWorld::folder("Архив"), "", "Y");
    unmount(w.gui, "Z");
    // A second connect and a disconnect must not replace the key, because the sharing computer
    // knows this client by what is derived from it.
    EXPECT_EQ(w.key(), key);
    EXPECT_EQ(w.bodies(CONNECT)[0]["client_key"], folder_key(key, "id-2"));
    EXPECT_EQ(w.bodies(CONNECT)[1]["client_key"], folder_key(key, "id-2"));
    EXPECT_EQ(w.bodies(DISCONNECT)[0]["client_key"], folder_key(key, "id-2"));

    GuiSettings other((w.tmp / "другое.json").string());
    // A key already in the settings is returned as it is, while a settings file without one gets a
    // new key, different from that of the first file.
    other.with([](Json& d) { d["client_key"] = std::string(32, 'k'); });
    EXPECT_EQ(client_key(other), std::string(32, 'k'));
    GuiSettings fresh((w.tmp / "новое.json").string());
    EXPECT_NE(client_key(fresh), key);
}

// Fixed and 32 characters long, as a made key is, so that the keys derived from it can be written
// down as constants.
constexpr const char* STORED_KEY = "AbCdEfGhIjKlMnOpQrStUvWxYz012345";

// Each computer is sent a key of its own; the values were computed apart from this code.
TEST(ClientKey, AKeyOfItsOwnForEachComputer) {
    // An identity may be a host_id or an address, and may hold characters outside ASCII. These
    // values must stay as they are: a different derivation would make sharing computers see a
    // known client as a new one.
    struct Case {
        std::string identity, key;
    } cases[] = {
        {"id-2", "pl6bq3EHORnoLuur4o1SLO8mihElN4fN"},
        {"127.0.0.3", "D9ylT3HhAxABtWNP6HnTt7uQmFiDs18l"},
        {"127.0.0.2", "ejPyicxUiXeJc_0gtlpnyaBBjUPiHMV5"},
        {"4c4c4544-0042-3510-8052-b4c04f4b4d32", "1Ei2d-YSyDebuy20ov7EtzgAKDeDyIHM"},
        {"ПК-2", "zgqAytwWbTWZLv1kQa2Li1FLEheCMI2e"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(folder_key(STORED_KEY, c.identity), c.key) << c.identity;
}

// What each computer hears, from the connect to the disconnect: one key of its own, known by its
// host_id on every address it has, by its address when it reports none; never the stored key.
TEST(ClientKey, EachComputerHearsItsOwnKeyFromConnectToDisconnect) {
    MountWorld w;
    // Stored before the first connect, so mount finds a key and does not make a random one.
    w.gui.with([](Json& d) { d["client_key"] = STORED_KEY; });
    HttpTestServer no_id("127.0.0.3"), other_address("127.0.0.4");
    for (HttpTestServer* s : {&no_id, &other_address}) {
        MountWorld::grant_on(*s, "Фото", "pw");
        s->set(DISCONNECT, {.body = R"({"ok": true})"});
    }
    struct Case {
        std::string letter;
        Json server;
        // A reference, because the requests are read after the connects and disconnects, and the
        // server must be the one that received them.
        const HttpTestServer& computer;
        std::string key;
    } cases[] = {
        {"Z", w.server(), w.peer, "pl6bq3EHORnoLuur4o1SLO8mihElN4fN"},
        {"Y", Json{{"ip", "127.0.0.3"}, {"panel", no_id.port()}, {"host_id", ""}}, no_id,
         "D9ylT3HhAxABtWNP6HnTt7uQmFiDs18l"},
        {"X", Json{{"ip", "127.0.0.4"}, {"panel", other_address.port()}, {"host_id", "id-2"}}, other_address,
         "pl6bq3EHORnoLuur4o1SLO8mihElN4fN"},
    };
    // The three drives are connected together before the next loops run, so each reconnect and
    // disconnect happens with the other records present.
    for (const Case& c : cases)
        mount(w.gui, c.server, MountWorld::folder(), "1234-5678", c.letter);
    for (const Case& c : cases) {
        const size_t heard = c.computer.requests().size();
        remount(w.gui, c.letter);  // from the stored logon: nothing is sent
        EXPECT_EQ(c.computer.requests().size(), heard) << c.letter;
    }
    for (const Case& c : cases)
        unmount(w.gui, c.letter);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        std::vector<std::string> sent;
        for (const auto& r : c.computer.requests()) {
            sent.push_back(json_text(json_parse(r.body)["client_key"]));
            EXPECT_EQ(r.body.find(STORED_KEY), std::string::npos);
        }
        // Exactly two requests for each computer, the connect and the disconnect, with the same
        // key in both.
        EXPECT_EQ(sent, (std::vector<std::string>{c.key, c.key}));
    }
    EXPECT_EQ(w.key(), STORED_KEY);
}

// The posts themselves: the address, the nominal limits scaled by the clock, no redirects.
TEST(Post, TheRequestAsSent) {
    TestClock fast(0.01);
    set_clock(&fast);
    // Answers by address from memory, so the fixed port 8100 can be tested without a server
    // listening there. The peer of the MountWorld below is not asked.
    test::MemoryFeed http;
    http.files["http://127.0.0.2:8100/api/folders/connect"] =
        json_dump(Json{{"share", "Фото"}, {"user", PEER_USER}, {"password", "pw"}});
    http.files["http://127.0.0.2:8100/api/folders/disconnect"] = R"({"ok": true})";
    MountWorld w;
    // Null stands for a record without panel. That, 0 and an empty string all have to fall back to
    // 8100, the same port that the last case names outright.
    for (const Json& panel : {Json(nullptr), Json(0), Json(""), Json(8100)}) {
        Json server{{"ip", "127.0.0.2"}};
        if (!panel.is_null()) server["panel"] = panel;
        mount(w.gui, server, MountWorld::folder(), "", "Z");
        unmount(w.gui, "Z");
    }
    // Put back before the checks: a failed ASSERT leaves the test at once, and the global clock
    // would keep pointing at the local fast.
    set_clock(nullptr);
    const auto posts = http.posts();
    // Four panel values with one connect and one disconnect each. The even indexes are therefore
    // connects, and the one after each is its notice.
    ASSERT_EQ(posts.size(), 8u);
    for (size_t i = 0; i < posts.size(); i += 2) {
        const HttpRequest& connect = posts[i].request;
        EXPECT_EQ(connect.url, "http://127.0.0.2:8100/api/folders/connect");
        EXPECT_EQ(connect.headers,
                  (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"}}));
        EXPECT_FALSE(connect.follow_redirects);
        // The expected limit is asked of the same clock, so the test names the nominal 90 seconds
        // and not the shortened value.
        EXPECT_EQ(connect.timeout, fast.scaled(90s));
        const HttpRequest& notice = posts[i + 1].request;
        EXPECT_EQ(notice.url, "http://127.0.0.2:8100/api/folders/disconnect");
        EXPECT_EQ(notice.timeout, fast.scaled(30s));
        // The server record has no host_id, so the key is derived from the address.
        EXPECT_EQ(posts[i + 1].body, R"({"share": "\u0424\u043e\u0442\u043e", "client_key": ")" +
                                         folder_key(w.key(), "127.0.0.2") + R"("})");
    }
}

TEST(Remount, ConnectsTheRecordedDriveFromTheStoredLogon) {
    struct Case {
        Json persistent;
        // An entry without persistent, the null case, is treated as one to be remembered; only an
        // explicit false gives flags 0.
        uint32_t flags;
    } cases[] = {{true, platform::kConnectUpdateProfile}, {nullptr, platform::kConnectUpdateProfile}, {false, 0}};
    for (const Case& c : cases) {
        MountWorld w;
        Json e = entry("Z", "127.0.0.2", w.peer.port(), "id-2");
        if (c.persistent.is_null())
            e.erase("persistent");
        else
            e["persistent"] = c.persistent;
        w.set_mounts({{"Z", e}});
        // Compared with the settings after the reconnect: remount reads the entry but changes
        // nothing in it, not even its time.
        const Json before = w.gui.copy();
        EXPECT_EQ(remount(w.gui, "Z"), (Json{{"ok", true}}));
        // The letter is released first, even though nothing is connected here, so a dead
        // connection cannot block the new one.
        EXPECT_EQ(w.drives.names(), (std::vector<std::string>{"cancel_connection", "add_connection"}));
        const auto calls = w.drives.calls();
        EXPECT_EQ(calls[0].local, "Z:");
        EXPECT_EQ(calls[0].flags, platform::kConnectUpdateProfile);
        EXPECT_TRUE(calls[0].force);
        EXPECT_EQ(calls[1].remote, "\\\\127.0.0.2\\Фото");
        // No user and no password are passed on, which leaves Windows to find the logon stored for
        // the address. That is why mount has to keep the credential.
        EXPECT_EQ(calls[1].user, std::nullopt);
        EXPECT_EQ(calls[1].password, std::nullopt);
        EXPECT_EQ(calls[1].flags, c.flags) << c.persistent;
        EXPECT_EQ(w.gui.copy(), before);
        EXPECT_TRUE(w.peer.requests().empty());
    }
}

TEST(Remount, WithoutAnEntryOrRefusedByWindows) {
    MountWorld w;
    // The missing entry is noticed before the drive is cancelled, so a letter that is not in the
    // record is left alone.
    EXPECT_EQ(error_text<RuntimeError>([&] { remount(w.gui, "Z"); }), "нет такой папки");
    EXPECT_TRUE(w.drives.calls().empty());
    w.set_mounts({{"Z", entry("Z", "127.0.0.2", w.peer.port(), "id-2")}});
    w.drives.fail["add_connection"] = platform::kErrorLogonFailure;
    EXPECT_EQ(error_text<RuntimeError>([&] { remount(w.gui, "Z"); }),
              "\\\\127.0.0.2\\Фото: Windows на том компьютере не принял вход — нажмите «Подключить» ещё раз "
              "(системный текст 1326, код 1326)");
    // The entry outlives the failure, so the drive stays in the list and can be connected again.
    EXPECT_TRUE(w.mounts().contains("Z"));
}

TEST(Unmount, TwoDrivesOnOneAddressShareTheCredentialUntilTheLast) {
    MountWorld w;
    w.mount("Z");
    w.grant("Архив", "pw-2");
    kestrelink::mount(w.gui, w.server(), MountWorld::folder("Архив"), "", "Y");
    // Drops the calls of the two connects, so the lists below hold only what the disconnects do.
    w.drives.forget_calls();

    EXPECT_EQ(unmount(w.gui, "Z"), (Json{{"ok", true}}));
    EXPECT_EQ(w.drives.names(), std::vector<std::string>{"cancel_connection"});
    EXPECT_EQ(w.drives.credentials().count("127.0.0.2"), 1u);
    EXPECT_TRUE(w.log.has(Level::Info, "Папка \\\\127.0.0.2\\Фото (Z:) отключена"));

    unmount(w.gui, "Y");
    // The list goes on from the first disconnect. The second cancel is followed by cred_delete,
    // because no recorded drive uses the address any more.
    EXPECT_EQ(w.drives.names(), (std::vector<std::string>{"cancel_connection", "cancel_connection", "cred_delete"}));
    EXPECT_EQ(w.drives.calls().back().credential.target, "127.0.0.2");
    EXPECT_TRUE(w.drives.credentials().empty());
    EXPECT_EQ(w.mounts(), Json::object());
    EXPECT_EQ(w.bodies(DISCONNECT), (std::vector<Json>{{{"share", "Фото"}, {"client_key", w.peer_key()}},
                                                       {{"share", "Архив"}, {"client_key", w.peer_key()}}}));
    const auto calls = w.drives.calls();
    EXPECT_EQ(calls[0].local, "Z:");
    EXPECT_EQ(calls[0].flags, platform::kConnectUpdateProfile);
    EXPECT_TRUE(calls[0].force);
}

// However the letter's connection ends up, the drive is given back and its computer told.
TEST(Unmount, WhatRemainsAfterEachWayItGoes) {
    struct Case {
        const char* what;
        // connected is the state before the call, tell and cancel are the arguments of unmount,
        // and the last three fields say what is expected afterwards.
        bool connected, tell, cancel;
        std::optional<uint32_t> cancel_fails;
        std::vector<std::string> calls;
        bool told, connection_left;
    } cases[] = {
        {"connected", true, true, true, std::nullopt, {"cancel_connection", "cred_delete"}, true, false},
        {"already gone (2250)", false, true, true, std::nullopt, {"cancel_connection", "cred_delete"}, true, false},
        {"not told", true, false, true, std::nullopt, {"cancel_connection", "cred_delete"}, false, false},
        {"letter taken by another drive", true, true, false, std::nullopt, {"cred_delete"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MountWorld w;
        w.set_mounts({{"Z", entry("Z", "127.0.0.2", w.peer.port(), "id-2")}});
        // Gives the entry the logon that a real connect would have left, so that its removal can
        // be seen. The write is dropped from the calls two lines below.
        save_credential("127.0.0.2", PEER_USER, "pw");
        if (c.connected) w.drives.connect("Z", "\\\\127.0.0.2\\Фото");
        w.drives.forget_calls();
        EXPECT_EQ(unmount(w.gui, "Z", c.tell, c.cancel), (Json{{"ok", true}}));
        EXPECT_EQ(w.drives.names(), c.calls);
        EXPECT_EQ(w.mounts(), Json::object());
        EXPECT_TRUE(w.drives.credentials().empty());
        EXPECT_EQ(w.bodies(DISCONNECT).size(), c.told ? 1u : 0u);
        EXPECT_EQ(w.drives.connections().count("Z"), c.connection_left ? 1u : 0u);
    }
}

TEST(Unmount, WindowsRefusesAndNothingChanges) {
    MountWorld w;
    w.set_mounts({{"Z", entry("Z", "127.0.0.2", w.peer.port(), "id-2")}});
    // The cancel is the first step of unmount, so when Windows refuses it, the entry is still
    // recorded and the computer has not been told. The drive stays usable and the disconnect can
    // be repeated.
    w.drives.fail["cancel_connection"] = 2404;
    w.drives.texts[2404] = "Устройство используется активным процессом и не может быть отключено.";
    EXPECT_EQ(error_text<RuntimeError>([&] { unmount(w.gui, "Z"); }),
              "не отключил Z: Устройство используется активным процессом и не может быть отключено. (код 2404)");
    EXPECT_TRUE(w.mounts().contains("Z"));
    EXPECT_EQ(w.drives.names(), std::vector<std::string>{"cancel_connection"});
    EXPECT_TRUE(w.peer.requests().empty());
}

TEST(Unmount, WithoutAnEntryOnlyTheLetterIsCancelled) {
    MountWorld w;
    w.drives.connect("Z", "\\\\10.0.0.9\\Чужое");
    EXPECT_EQ(unmount(w.gui, "Z"), (Json{{"ok", true}}));
    EXPECT_EQ(w.drives.names(), std::vector<std::string>{"cancel_connection"});
    // With no entry there is no share to name and no computer to tell, so nothing is logged or
    // sent, and the settings stay empty, without a client key.
    EXPECT_TRUE(w.log.records().empty());
    EXPECT_TRUE(w.peer.requests().empty());
    EXPECT_EQ(w.gui.copy(), Json::object());
}

// A sharing computer that cannot be told does not stop the disconnect.
TEST(Unmount, AComputerThatCannotBeToldIsOnlyLogged) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        // Left empty where the reason depends on the system or the parser; the check then looks
        // for the fixed beginning of the message.
        std::string logged;
    } cases[] = {
        {"switched off", 0, "", ""},
        {"refuses", 500, R"({"error": "на том компьютере не получилось: сбой"})",
         "Компьютер с папкой не узнал об отключении: на том компьютере не получилось: сбой"},
        {"answers no JSON", 200, "ok", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MountWorld w;
        // Status 0 stands for a computer that is switched off: the entry points at a port with no
        // listener, so the answer set on peer below is not used.
        const int port = c.status == 0 ? test::free_port() : w.peer.port();
        w.peer.set(DISCONNECT, {.status = c.status, .body = c.body});
        w.set_mounts({{"Z", entry("Z", "127.0.0.2", port, "id-2")}});
        EXPECT_EQ(unmount(w.gui, "Z"), (Json{{"ok", true}}));
        EXPECT_EQ(w.mounts(), Json::object());
        EXPECT_TRUE(
            w.log.has(Level::Info, c.logged.empty() ? "Компьютер с папкой не узнал об отключении: " : c.logged));
    }
}

// The record's lock is never held while the network or Windows is asked: the window thread can
// read the drives at any moment of a connect or disconnect.
TEST(Mounts, TheRecordStaysFreeWhileTheyWait) {
    MountWorld w;
    // Tells whether another thread can get at the settings right now. It has to be another thread,
    // as the window is one, and the wait is limited so that a held lock shows as a failure and not
    // as a hang.
    auto reachable = [&w] {
        // Shared, because after a timeout the lambda returns while the thread may still be waiting
        // for the lock; the promise must live until that thread is done.
        auto done = std::make_shared<std::promise<void>>();
        auto ready = done->get_future();
        std::thread([&gui = w.gui, done] {
            gui.with([](Json&) {});
            done->set_value();
        }).detach();
        return ready.wait_for(10s) == std::future_status::ready;
    };
    int checked = 0;
    // Runs inside each call to the fake drives, which is the moment at which unmount, remount or
    // mount would be waiting for Windows.
    w.drives.during = [&](const std::string& call) {
        EXPECT_TRUE(reachable()) << call;
        ++checked;
    };
    // Passes requests on to the native client, so they still reach peer, but runs the hook before
    // each post. It installs itself for its own lifetime and is destroyed before w.
    class Watching : public HttpClient {
    public:
        explicit Watching(std::function<void()> hook) : hook_(std::move(hook)) { platform::set_http_client(this); }
        ~Watching() override { platform::set_http_client(nullptr); }
        HttpReply get(const HttpRequest& r) override { return native_http_client().get(r); }
        HttpReply get_to(const HttpRequest& r, const BodySink& s) override { return native_http_client().get_to(r, s); }
        HttpReply get_to_file(const HttpRequest& r, const std::string& p) override {
            return native_http_client().get_to_file(r, p);
        }
        HttpReply post(const HttpRequest& r, std::string_view body) override {
            // Runs on the calling thread before the request leaves, so a lock held across the post
            // would be caught here.
            hook_();
            return native_http_client().post(r, body);
        }

    private:
        std::function<void()> hook_;
    } http([&] {
        EXPECT_TRUE(reachable()) << "post";
        ++checked;
    });
    w.mount("Z");
    remount(w.gui, "Z");
    unmount(w.gui, "Z");
    // The connect makes three drive calls and one post, the reconnect two drive calls and no post,
    // the disconnect two drive calls and one post: nine in all. A smaller number would mean that a
    // hook was skipped and the lock was not checked there.
    EXPECT_EQ(checked, (3 + 1) + 2 + (2 + 1));  // every drive call and post of the three
}

// Connects on several workers at once: every drive is recorded, under one client key.
TEST(Mounts, ConcurrentConnectsKeepEveryDriveAndOneKey) {
    MountWorld w;
    // Eight letters on one computer and one share, so the workers compete for the same settings,
    // the same credential and the first making of the key.
    const std::string letters = "STUVWXYZ";
    std::vector<std::thread> workers;
    for (char l : letters)
        workers.emplace_back([&w, l] { w.mount(std::string(1, l)); });
    for (auto& t : workers)
        t.join();
    // Each worker has to add its entry to the current record under the lock. Writing back a copy
    // read before the request would drop the drives recorded in the meantime.
    EXPECT_EQ(w.mounts().size(), letters.size());
    for (const Json& body : w.bodies(CONNECT))
        EXPECT_EQ(body["client_key"], w.peer_key());
}

}  // namespace
}  // namespace kestrelink
