// The real service with shared folders in its config.json and the stand-in "powershell": the
// first reconciliation pass, then a folder opened and closed again through the window's API, and
// a folder opened only for a user who may reach it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/window_marker.h"
#include "platform/processes.h"
#include "service_world.h"
#include "support/http_raw_client.h"
#include "support/kestrelink_process.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "util/json.h"

namespace kestrelink::test {
namespace {

using namespace std::chrono_literals;

// The body of a reply, parsed; null when the reply is not 200.
Json body_of(const std::string& reply) {
    if (reply.rfind("HTTP/1.0 200 ", 0) != 0) return Json();
    return json_parse(reply.substr(reply.find("\r\n\r\n") + 4));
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

std::vector<std::string> offered(int port) {
    std::vector<std::string> names;
    const Json reply = body_of(http_get(port, "/api/printers"));
    for (const Json& f : reply["folders"])
        names.push_back(f["name"]);
    return names;
}

TEST(ServiceFolders, FirstPassThenOpenAndCloseThroughTheApi) {
    ServiceWorld w;
    ScopedEnv env;
    StandInTools tools(env, w.root / "bin");
    const std::filesystem::path photos = w.root / "Фото", archive = w.root / "Архив", third = w.root / "Третья";
    for (const auto& p : {photos, archive, third})
        std::filesystem::create_directories(p);
    tools.answer("powershell", {});
    tools.answer_when("powershell", "$p='" + archive.string() + "'", {.err = "Служба сервера не запущена.", .code = 1});
    Json cfg = json_parse(read_file(w.data / "config.json"));
    cfg["folders"] = {{"Фото",
                       {{"path", photos.string()},
                        {"rights", "read"},
                        {"code", ""},
                        {"created", "01.03.2025 10:00"},
                        {"grants", {}}}},
                      {"Архив",
                       {{"path", archive.string()},
                        {"rights", "change"},
                        {"code", "1234-5678"},
                        {"created", "01.03.2025 10:00"},
                        {"grants", Json::object()}}}};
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
TEST(ServiceFolders, OnlyAUserWithRightsMayShareIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "asking as another user needs root";
    namespace fs = std::filesystem;
    ServiceWorld w;
    ScopedEnv env;
    StandInTools tools(env, w.root / "bin");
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

}  // namespace
}  // namespace kestrelink::test
