// The real service with shared folders in its config.json and the stand-in "powershell": the
// first reconciliation pass, then a folder opened and closed again through the window's API.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/window_marker.h"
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

}  // namespace
}  // namespace kestrelink::test
