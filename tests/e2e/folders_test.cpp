// The real service with shared folders in its config.json and the stand-in "powershell": the
// first reconciliation pass, a folder opened and closed again through the window's API, a
// folder opened only for a user who may reach it, and another computer's access requests; then
// the commands that take folder sharing down; a folder its owner replaced by a link.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "common/window_marker.h"
#include "folders/folder_place.h"
#include "platform/processes.h"
#include "service_world.h"
#include "support/folder_records.h"
#include "support/http_raw_client.h"
#include "support/http_reply.h"
#include "support/kestrelink_process.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "util/json.h"

namespace kestrelink::test {
namespace {

using namespace std::chrono_literals;

// The body of a reply, parsed; null when the reply is not 200.
Json body_of(const std::string& reply) {
    const HttpReply r = parse_reply(reply);
    return r.status == 200 ? r.json() : Json();
}

// A POST as the window on this computer sends it.
std::string window_post(int port, const std::string& path, const Json& body) {
    const std::string text = json_dump(body);
    return exchange_raw("127.0.0.1", static_cast<uint16_t>(port),
                        "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                            std::string(WINDOW_HEADER) + ": " + std::string(WINDOW_MARKER) +
                            "\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text,
                        10s);
}

struct Reply {
    int status = 0;  // 0: no reply
    std::string body;
};

// A POST as the window on this computer sends it, by curl started through `as` (a command that
// runs it as another user; empty: as this process).
Reply window_post_as(std::vector<std::string> as, int port, const std::string& path, const Json& body) {
    std::vector<std::string> argv = std::move(as);
    const std::string marker = std::string(WINDOW_HEADER) + ": " + std::string(WINDOW_MARKER);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    argv.insert(argv.end(), {"curl", "-q", "-sS", "-m", "10", "-H", marker, "--data-binary", json_dump(body), "-w",
                             "\n%{http_code}", url});
    platform::RunOptions options;
    options.timeout = 30s;
    const platform::RunResult r = platform::native_processes().run(argv, options);
    const size_t last = r.out.rfind('\n');
    if (last == std::string::npos) return {};
    return {std::atoi(r.out.c_str() + last + 1), r.out.substr(0, last)};
}

// curl's whole reply (head and body) to a POST of `body` as another computer's window sends it:
// JSON, without the window's header.
std::string peer_post(int port, const std::string& path, const Json& body) {
    platform::RunOptions options;
    options.timeout = 30s;
    return platform::processes()
        .run({"curl", "-sS", "-i", "--max-time", "20", "-H", "Content-Type: application/json", "--data-binary",
              json_dump(body), "http://127.0.0.1:" + std::to_string(port) + path},
             options)
        .out;
}

// The status and the body of a reply.
std::pair<int, Json> status_and_body(const std::string& reply) {
    const HttpReply r = parse_reply(reply);
    if (!r.answered) return {0, Json()};
    return {r.status, r.json()};
}

// A folder record as a user's config.json holds it.
Json changeable_folder(const std::filesystem::path& path, const std::string& code,
                       const Json& grants = Json::object()) {
    return folder_record(path.string(), "change", code, grants);
}

void add_to_config(const ServiceWorld& w, const Json& keys) {
    Json cfg = json_parse(read_file(w.data / "config.json"));
    for (const auto& [k, v] : keys.items())
        cfg[k] = v;
    write_file(w.data / "config.json", json_dump(cfg, {2, true}));
}

// A data folder of the real binary's own, and the stand-in tools first on PATH; the folders'
// rights go to the stand-in "icacls".
class WithTools : public ::testing::Test {
protected:
    WithTools() { tools.answer("icacls", {}); }
    ServiceWorld w;
    ScopedEnv env;
    StandInTools tools{env, w.root / "bin"};
};
class ServiceFolders : public WithTools {};
class PurgeFolders : public WithTools {};
class UninstallService : public WithTools {};

std::vector<std::string> offered(int port) {
    std::vector<std::string> names;
    const Json reply = body_of(http_get(port, "/api/printers"));
    for (const Json& f : reply["folders"])
        names.push_back(f["name"]);
    return names;
}

TEST_F(ServiceFolders, FirstPassThenOpenAndCloseThroughTheApi) {
    const std::filesystem::path photos = w.root / "Фото", archive = w.root / "Архив", third = w.root / "Третья";
    for (const auto& p : {photos, archive, third})
        std::filesystem::create_directories(p);
    tools.answer("powershell", {});
    tools.answer_when("powershell", "$p='" + archive.string() + "'", {.err = "Служба сервера не запущена.", .code = 1});
    Json cfg = json_parse(read_file(w.data / "config.json"));
    // The grants of "Фото" are null, as in a file edited by hand.
    cfg["folders"] = {{"Фото", folder_record(photos.string(), "read", "", Json())},
                      {"Архив", folder_record(archive.string(), "change", "1234-5678")}};
    write_file(w.data / "config.json", json_dump(cfg, {2, true}));

    KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
    ASSERT_TRUE(eventually([&] { return port_accepts(w.panel); }, 20s)) << w.log() << svc.err();
    Json folders;
    const bool checked = eventually(
        [&] {
            folders = body_of(http_get(w.panel, "/api/status"))["folders"];
            return folders.size() == 2 && !folders[0]["state"].is_null() && !folders[1]["state"].is_null();
        },
        20s);
    ASSERT_TRUE(checked) << folders << w.log() << svc.err();
    EXPECT_EQ(folders[0]["name"], "Архив");
    EXPECT_EQ(folders[0]["state"], "Служба сервера не запущена.");
    EXPECT_EQ(folders[1]["name"], "Фото");
    EXPECT_EQ(folders[1]["state"], "");
    EXPECT_EQ(offered(w.panel), std::vector<std::string>{"Фото"});
    EXPECT_NE(w.log().find(" ERROR Папка «Архив»: Служба сервера не запущена.\r\n"), std::string::npos) << w.log();

    const std::string added = window_post(w.panel, "/api/folder/add", {{"path", third.string()}, {"rights", "read"}});
    EXPECT_EQ(body_of(added), (Json{{"ok", true}, {"name", "Третья"}})) << added;
    const Json stored = json_parse(read_file(w.data / "config.json"))["folders"]["Третья"];
    EXPECT_EQ(stored["path"], third.string());
    EXPECT_EQ(stored["rights"], "read");
    EXPECT_EQ(offered(w.panel), (std::vector<std::string>{"Третья", "Фото"}));

    const std::string removed = window_post(w.panel, "/api/folder/remove", {{"name", "Третья"}});
    EXPECT_EQ(body_of(removed), (Json{{"ok", true}})) << removed;
    EXPECT_FALSE(json_parse(read_file(w.data / "config.json"))["folders"].contains("Третья"));
    EXPECT_EQ(offered(w.panel), std::vector<std::string>{"Фото"});
    EXPECT_NE(w.log().find("убрана из сети"), std::string::npos);

    svc.signal(SIGINT);
    EXPECT_EQ(svc.wait(10s), std::optional<int>(0));
}

// The window's marker is no proof of rights: another user's program that sends it gets no folder
// shared that this user could not reach, and nothing runs or changes for it.
TEST_F(ServiceFolders, OnlyAUserWithRightsMayShareIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "asking as another user needs root";
    namespace fs = std::filesystem;
    tools.answer("powershell", {});
    // Anyone may pass through the test's folder; only the folders' own modes decide.
    fs::permissions(w.root.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path closed = w.root / "Закрытая", open = w.root / "Открытая";
    fs::create_directory(closed);
    fs::permissions(closed, fs::perms::owner_all);
    fs::create_directory(open);
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);

    KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
    ASSERT_TRUE(eventually([&] { return port_accepts(w.panel); }, 20s)) << w.log() << svc.err();
    const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const Json ask_closed = {{"path", closed.string()}, {"rights", "read"}};

    const std::string before = read_file(w.data / "config.json");
    const Reply refused = window_post_as(nobody, w.panel, "/api/folder/add", ask_closed);
    EXPECT_EQ(refused.status, 403) << refused.body << w.log();
    EXPECT_EQ(refused.body, R"({"error": "нет прав на эту папку"})");
    EXPECT_EQ(read_file(w.data / "config.json"), before);
    for (const auto& call : tools.calls())
        EXPECT_EQ(call.script.find(closed.string()), std::string::npos) << call.script;

    // The same user may share what it can read itself; root may share anything.
    const Reply readable =
        window_post_as(nobody, w.panel, "/api/folder/add", {{"path", open.string()}, {"rights", "read"}});
    EXPECT_EQ(readable.status, 200) << readable.body;
    EXPECT_EQ(readable.body, R"({"ok": true, "name": "Открытая"})");
    const Reply as_root = window_post_as({}, w.panel, "/api/folder/add", ask_closed);
    EXPECT_EQ(as_root.status, 200) << as_root.body;
    EXPECT_EQ(as_root.body, R"({"ok": true, "name": "Закрытая"})");
    EXPECT_EQ(json_parse(read_file(w.data / "config.json"))["folders"]["Закрытая"]["path"], closed.string());

    svc.signal(SIGINT);
    EXPECT_EQ(svc.wait(10s), std::optional<int>(0));
}

// A user shares a folder of its own, then puts a link to a folder it may not use in its place:
// nothing is shared or granted there, neither at the next connect nor at the first pass after a
// restart; the peer and the owner's window are told why, and the owner may change its code but
// not its rights, which would move every grant to where the link leads.
TEST_F(ServiceFolders, AFolderReplacedByALinkIsNeitherSharedNorGranted) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    namespace fs = std::filesystem;
    tools.answer("powershell", {});
    fs::permissions(w.root.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    auto as_nobody = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), nobody.begin(), nobody.end());
        return platform::native_processes().run(argv, {}).exit_code;
    };
    const fs::path home = w.root / "home", own = home / "Своя", other = home / "Другая", closed = w.root / "Закрытая";
    fs::create_directory(home);
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    ASSERT_EQ(as_nobody({"mkdir", own.string(), other.string()}), 0u);
    fs::create_directory(closed);
    fs::permissions(closed, fs::perms::owner_all);
    const Json share = {{"share", "Своя"}, {"client_key", "Zq3xV9mT_2kLp8RfYw4NcHs6Ju1BdEa7"}, {"client_host", "PC-2"}};
    const std::string moved = moved_state(own.string());
    auto state = [&] {
        const Json folders = body_of(http_get(w.panel, "/api/status"))["folders"];
        return folders.size() == 1 ? folders[0]["state"] : Json();
    };
    auto named = [&](const std::string& text) {
        for (const auto& call : tools.calls())
            if (call.script.find(text) != std::string::npos) return true;
        return false;
    };

    std::optional<KestrelinkProcess> svc(std::in_place, KL_BINARY, std::vector<std::string>{"--service"}, w.env(),
                                         w.root / "out");
    ASSERT_TRUE(eventually([&] { return port_accepts(w.panel); }, 20s)) << w.log() << svc->err();
    const Reply added = window_post_as(nobody, w.panel, "/api/folder/add",
                                       {{"path", own.string()}, {"rights", "change"}, {"use_code", false}});
    ASSERT_EQ(added.status, 200) << added.body << w.log();
    ASSERT_EQ(status_and_body(peer_post(w.panel, "/api/folders/connect", share)).first, 200) << w.log();

    ASSERT_EQ(as_nobody({"rmdir", own.string()}), 0u);
    ASSERT_EQ(as_nobody({"ln", "-s", closed.string(), own.string()}), 0u);
    tools.forget_calls();
    EXPECT_EQ(status_and_body(peer_post(w.panel, "/api/folders/connect", share)),
              std::make_pair(403, Json{{"error", MOVED_REFUSAL}}));
    EXPECT_EQ(state(), moved);
    EXPECT_TRUE(tools.calls().empty());
    svc->signal(SIGINT);
    EXPECT_EQ(svc->wait(10s), std::optional<int>(0));

    // Restarted, the first pass finds it where it was left.
    const std::string line = " WARNING Папки ведут теперь в другое место и не раздаются: «Своя» (" + own.string() + ")";
    svc.emplace(KL_BINARY, std::vector<std::string>{"--service"}, w.env(), w.root / "out2");
    ASSERT_TRUE(eventually([&] { return port_accepts(w.panel) && state() == moved; }, 20s)) << w.log();
    ASSERT_TRUE(eventually([&] { return named("Remove-NetFirewallRule"); }, 20s));  // the pass's end
    EXPECT_EQ(count_of(w.log(), line), 1u) << w.log();
    EXPECT_FALSE(named(own.string()));
    EXPECT_FALSE(named(closed.string()));

    // The owner may not use the folder its path leads to now; then it points it at one it may use:
    // its code changes, its rights and its place do not.
    const std::string before = read_file(w.data / "config.json");
    const Reply refused = window_post_as(nobody, w.panel, "/api/folder/update", {{"name", "Своя"}, {"new_code", true}});
    EXPECT_EQ(refused.status, 403) << refused.body;
    EXPECT_EQ(refused.body, R"({"error": "нет прав на эту папку"})");
    EXPECT_EQ(read_file(w.data / "config.json"), before);
    ASSERT_EQ(as_nobody({"ln", "-sfn", other.string(), own.string()}), 0u);
    const Reply changed = window_post_as(nobody, w.panel, "/api/folder/update", {{"name", "Своя"}, {"new_code", true}});
    EXPECT_EQ(changed.status, 200) << changed.body << w.log();
    tools.forget_calls();
    const Reply rights = window_post_as(nobody, w.panel, "/api/folder/update", {{"name", "Своя"}, {"rights", "read"}});
    EXPECT_EQ(std::make_pair(rights.status, json_parse(rights.body)),
              std::make_pair(400, Json{{"error", "папка «" + own.string() + "» ведёт теперь в «" +
                                                     fs::canonical(other).string() + "», а открыта была «" +
                                                     own.string() + "» — уберите её из сети и откройте заново"}}));
    const Json kept = json_parse(read_file(w.data / "config.json"))["folders"]["Своя"];
    EXPECT_EQ(kept["final_path"], own.string());
    EXPECT_EQ(kept["rights"], "change");
    EXPECT_EQ(status_and_body(peer_post(w.panel, "/api/folders/connect", share)),
              std::make_pair(403, Json{{"error", MOVED_REFUSAL}}));
    EXPECT_TRUE(tools.calls().empty());

    svc->signal(SIGINT);
    EXPECT_EQ(svc->wait(10s), std::optional<int>(0));
}

// The owner swaps the folder for a link to a folder it may not use while the connect's script
// runs, after the check: the rights reach the folder that was checked, never the link's target.
// The stand-in "icacls" leaves its mark in the folder it is handed.
TEST_F(ServiceFolders, AFolderSwappedForALinkWhileTheScriptRunsIsGrantedWhereItWasChecked) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    namespace fs = std::filesystem;
    tools.answer("powershell", {});
    tools.answer_when("powershell", "New-LocalUser", {.hold = true});
    write_stand_in(w.root / "bin", "icacls", "#!/bin/sh\ntouch \"$1/отметка\" || exit 5\n");
    fs::permissions(w.root.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    auto as_nobody = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), nobody.begin(), nobody.end());
        return platform::native_processes().run(argv, {}).exit_code;
    };
    const fs::path home = w.root / "home", own = home / "Своя", moved = home / "Своя-прежняя",
                   closed = w.root / "Закрытая";
    fs::create_directory(home);
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    ASSERT_EQ(as_nobody({"mkdir", own.string()}), 0u);
    fs::create_directory(closed);
    fs::permissions(closed, fs::perms::owner_all);

    KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
    ASSERT_TRUE(eventually([&] { return port_accepts(w.panel); }, 20s)) << w.log() << svc.err();
    const Reply added = window_post_as(nobody, w.panel, "/api/folder/add",
                                       {{"path", own.string()}, {"rights", "change"}, {"use_code", false}});
    ASSERT_EQ(added.status, 200) << added.body << w.log();

    const Json share = {{"share", "Своя"}, {"client_key", "Zq3xV9mT_2kLp8RfYw4NcHs6Ju1BdEa7"}, {"client_host", "PC-2"}};
    auto reply = std::async(std::launch::async, [&] { return peer_post(w.panel, "/api/folders/connect", share); });
    ASSERT_TRUE(tools.wait_held(1)) << w.log();
    ASSERT_EQ(as_nobody({"mv", own.string(), moved.string()}), 0u);
    ASSERT_EQ(as_nobody({"ln", "-s", closed.string(), own.string()}), 0u);
    tools.release();
    EXPECT_EQ(status_and_body(reply.get()).first, 200) << w.log();

    EXPECT_TRUE(fs::exists(moved / "отметка"));
    EXPECT_FALSE(fs::exists(closed / "отметка"));
    EXPECT_EQ(std::distance(fs::directory_iterator(closed), fs::directory_iterator()), 0);

    svc.signal(SIGINT);
    EXPECT_EQ(svc.wait(10s), std::optional<int>(0));
}

// Closing a folder and taking a client off it need the same user as opening it: another user's
// program that sends the marker gets 403, and nothing runs or changes for it.
TEST_F(ServiceFolders, OnlyAUserWithRightsMayCloseItOrTakeAClientOff) {
    if (::geteuid() != 0) GTEST_SKIP() << "asking as another user needs root";
    namespace fs = std::filesystem;
    tools.answer("powershell", {});
    fs::permissions(w.root.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path closed = w.root / "Закрытая";
    fs::create_directory(closed);
    fs::permissions(closed, fs::perms::owner_all);
    const std::string id = "0123456789abcdef";
    add_to_config(w, {{"folders", {{"Закрытая", changeable_folder(closed, "", {{id, {{"t", "07.03.2025 14:05"}}}})}}},
                      {"folder_clients",
                       {{id, {{"account", "klc_0123456789"}, {"host", "PC-2"}, {"ip", "10.0.0.2"}, {"seen", ""}}}}}});

    KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
    ASSERT_TRUE(eventually([&] { return port_accepts(w.panel); }, 20s)) << w.log() << svc.err();
    // The first pass has reached the folder; a revocation of a client the folder does not have
    // waits for the pass to end and changes nothing, so no run of it falls among those below.
    ASSERT_TRUE(
        eventually([&] { return !body_of(http_get(w.panel, "/api/status"))["folders"][0]["state"].is_null(); }, 20s))
        << w.log();
    ASSERT_EQ(window_post_as({}, w.panel, "/api/folder/revoke", {{"name", "Закрытая"}, {"client", "ffffffffffffffff"}})
                  .status,
              200);
    tools.forget_calls();

    const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const Json revoke = {{"name", "Закрытая"}, {"client", id}}, remove = {{"name", "Закрытая"}};
    const std::string before = read_file(w.data / "config.json");
    for (const auto& [path, body] :
         {std::pair{"/api/folder/revoke", revoke}, std::pair{"/api/folder/remove", remove}}) {
        const Reply refused = window_post_as(nobody, w.panel, path, body);
        EXPECT_EQ(refused.status, 403) << path << " " << refused.body << w.log();
        EXPECT_EQ(refused.body, R"({"error": "нет прав на эту папку"})") << path;
    }
    EXPECT_TRUE(tools.calls().empty());
    EXPECT_EQ(read_file(w.data / "config.json"), before);

    const Reply revoked = window_post_as({}, w.panel, "/api/folder/revoke", revoke);
    EXPECT_EQ(revoked.status, 200) << revoked.body;
    bool rights_taken = false;  // through the folder held, by the stand-in icacls
    for (const auto& call : tools.calls())
        rights_taken = rights_taken || (call.tool == "icacls" && call.script.find(" /remove:g ") != std::string::npos);
    EXPECT_TRUE(rights_taken);
    EXPECT_EQ(json_parse(read_file(w.data / "config.json"))["folder_clients"], Json::object());
    const Reply removed = window_post_as({}, w.panel, "/api/folder/remove", remove);
    EXPECT_EQ(removed.status, 200) << removed.body;
    EXPECT_EQ(json_parse(read_file(w.data / "config.json"))["folders"], Json::object());

    svc.signal(SIGINT);
    EXPECT_EQ(svc.wait(10s), std::optional<int>(0));
}

// Another computer asks for a folder on the panel port: no window header, the code checked, the
// account's password in the reply and only in the child's environment; then it gives access back.
TEST_F(ServiceFolders, APeerConnectsWithTheCodeAndDisconnects) {
    tools.answer("powershell", {});
    tools.record_env({"KL_FOLDER_PW"});
    const std::filesystem::path photos = w.root / "Фото";
    std::filesystem::create_directories(photos);

    KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
    ASSERT_TRUE(eventually([&] { return port_accepts(w.panel); }, 20s)) << w.log() << svc.err();
    const std::string added = window_post(w.panel, "/api/folder/add", {{"path", photos.string()}});
    ASSERT_EQ(body_of(added), (Json{{"ok", true}, {"name", "Фото"}})) << added;
    const std::string code = body_of(http_get(w.panel, "/api/status"))["folders"][0]["code"];
    ASSERT_EQ(code.size(), 9u);
    const std::string key = "Zq3xV9mT_2kLp8RfYw4NcHs6Ju1BdEa7";
    // The digits alone, as a user may type them.
    const Json request = {
        {"share", "Фото"}, {"code", code.substr(0, 4) + code.substr(5)}, {"client_key", key}, {"client_host", "PC-2"}};

    Json wrong = request;
    wrong["code"] = code.substr(0, 8) + static_cast<char>('0' + (code[8] - '0' + 1) % 10);
    EXPECT_EQ(status_and_body(peer_post(w.panel, "/api/folders/connect", wrong)),
              std::make_pair(403, Json{{"error", "неверный код доступа"}}));

    const std::string reply = peer_post(w.panel, "/api/folders/connect", request);
    const auto [status, admitted] = status_and_body(reply);
    ASSERT_EQ(status, 200) << reply << w.log();
    std::vector<std::string> keys;
    for (const auto& [k, v] : admitted.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "share", "computer", "user", "password", "rights"}));
    EXPECT_EQ(admitted["rights"], "change");
    const std::string password = admitted["password"];
    bool given = false;
    for (const auto& call : tools.calls())
        if (call.script.find("New-LocalUser") != std::string::npos) {
            EXPECT_EQ(call.env.at("KL_FOLDER_PW"), password);
            EXPECT_EQ(call.script.find(password), std::string::npos);
            given = true;
        }
    EXPECT_TRUE(given);
    const Json stored = json_parse(read_file(w.data / "config.json"));
    EXPECT_EQ(stored["folders"]["Фото"]["grants"].size(), 1u);
    EXPECT_EQ(read_file(w.data / "config.json").find(password), std::string::npos);
    EXPECT_EQ(w.log().find(password), std::string::npos);
    EXPECT_EQ(w.log().find(key), std::string::npos);

    tools.forget_calls();
    EXPECT_EQ(status_and_body(peer_post(w.panel, "/api/folders/disconnect", {{"share", "Фото"}, {"client_key", key}})),
              std::make_pair(200, Json{{"ok", true}}));
    bool revoked = false;
    for (const auto& call : tools.calls())
        revoked = revoked || call.script.find("Revoke-SmbShareAccess -Name 'Фото'") != std::string::npos;
    EXPECT_TRUE(revoked);
    EXPECT_EQ(json_parse(read_file(w.data / "config.json"))["folders"]["Фото"]["grants"], Json::object());
    EXPECT_NE(w.log().find(" INFO Папка «Фото»: PC-2 отключил папку у себя ("), std::string::npos) << w.log();

    svc.signal(SIGINT);
    EXPECT_EQ(svc.wait(10s), std::optional<int>(0));
}

TEST_F(PurgeFolders, TakesTheClientsAwayOrSaysWhyNot) {
    const std::filesystem::path photos = w.root / "Фото";
    std::filesystem::create_directories(photos);
    const Json grants = {{"0123456789abcdef", {{"t", "07.03.2025 14:05"}}}};
    add_to_config(w, {{"folders", {{"Фото", changeable_folder(photos, "1234-5678", grants)}}},
                      {"folder_clients",
                       {{"0123456789abcdef",
                         {{"account", "klc_0123456789"}, {"host", "PC-2"}, {"ip", "10.0.0.2"}, {"seen", ""}}}}}});
    give_loopback_feed(w.data);
    const std::string before = read_file(w.data / "config.json");

    // A failing PowerShell: the line, 1, and config.json as it was, so a second purge finds
    // everything again.
    tools.answer("powershell", {.err = "Отказано в доступе.", .code = 1});
    auto r = run_kestrelink(KL_BINARY, {"--purge-folders"}, w.env());
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(w.log().find(" ERROR Папки при выключении раздачи: Отказано в доступе.\r\n"), std::string::npos)
        << w.log();
    EXPECT_EQ(read_file(w.data / "config.json"), before);

    tools.answer("powershell", {});
    r = run_kestrelink(KL_BINARY, {"--purge-folders"}, w.env());
    EXPECT_EQ(r.code, 0) << r.err << w.log();
    const Json after = json_parse(read_file(w.data / "config.json"));
    EXPECT_EQ(after["folders"]["Фото"]["grants"], Json::object());
    EXPECT_EQ(after["folders"]["Фото"]["code"], "1234-5678");
    EXPECT_EQ(after["folder_clients"], Json::object());
    // Each run: the folder's rights through the folder held (the stand-in icacls), then the script.
    ASSERT_EQ(tools.calls().size(), 4u);
    EXPECT_EQ(tools.calls()[2].tool, "icacls");
    const std::string taken = tools.calls()[2].script;  // the held folder, /remove:g, the account
    EXPECT_TRUE(taken.find(" /remove:g ") != std::string::npos && taken.ends_with("\\klc_0123456789")) << taken;
    EXPECT_NE(tools.calls()[3].script.find("Remove-LocalUser -Name 'klc_0123456789'"), std::string::npos);
    EXPECT_EQ(tools.calls()[3].script.find("icacls"), std::string::npos);

    // Defaults in place of an unreadable file name no client: the run takes nobody's access away,
    // and the command must not report that it did. The folder is named through this process's
    // environment, so the file is left as it is (the purge asks no name server).
    write_file(w.data / "config.json", "{\"folders\": ");
    auto names = w.env();
    names.erase("KESTRELINK_DIR");
    env.set("KESTRELINK_DIR", w.data.string());
    r = run_kestrelink(KL_BINARY, {"--purge-folders"}, names);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(w.log().find(" ERROR Не прочитал "), std::string::npos) << w.log();
    EXPECT_EQ(tools.calls().size(), 5u);
}

// Removing the service closes the folders first (accounts disabled, records kept), then removes
// the task and the rule.
TEST_F(UninstallService, ClosesTheFoldersBeforeTheTask) {
    tools.answer("powershell", {});
    add_to_config(w, {{"folders", {{"Фото", changeable_folder(w.root / "Фото", "")}}},
                      {"folder_clients", {{"0123456789abcdef", {{"account", "klc_0123456789"}}}}}});
    give_loopback_feed(w.data);
    const std::string before = read_file(w.data / "config.json");
    auto r = run_kestrelink(KL_BINARY, {"--uninstall-service"}, w.env());
    EXPECT_EQ(r.code, 0) << r.err;
    const auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].script.find("Disable-LocalUser -Name 'klc_0123456789'"), std::string::npos) << calls[0].script;
    EXPECT_NE(calls[0].script.find("Remove-NetFirewallRule"), std::string::npos);
    EXPECT_NE(calls[1].script.find("Unregister-ScheduledTask -TaskName 'Kestrelink'"), std::string::npos);
    EXPECT_EQ(read_file(w.data / "config.json"), before);
}

}  // namespace
}  // namespace kestrelink::test

#else
KL_LINUX_ONLY_FILE(E2eFolders,
                   "whole-process: the program's child processes (support/kestrelink_process) and loopback peers")
#endif
