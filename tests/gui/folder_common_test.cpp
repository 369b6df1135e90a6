// What the folder cards share, without a display: the placement of a dialog, the state of a
// saved drive on this platform's drive emulation, and the saved drive of an offered folder.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include "gui/folder_common.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/gui_settings.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/json.h"

namespace kestrelink::gui {
namespace {

TEST(DialogPosition, CentredAcrossAThirdOfTheFreeHeightAboveNeverOutside) {
    struct Case {
        int x, y, width, height, w, h;
        const char* expected;
    } cases[] = {
        {100, 50, 1040, 720, 420, 301, "+410+189"},
        {100, 50, 1040, 720, 1200, 301, "+100+189"},  // wider: at the window's left edge
        {100, 50, 1040, 720, 420, 900, "+410+50"},    // taller: at its top edge
        {0, 0, 400, 300, 400, 300, "+0+0"},
        {10, 20, 401, 302, 100, 100, "+160+87"},  // halves and thirds round down
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialog_position(c.x, c.y, c.width, c.height, c.w, c.h), c.expected) << c.expected;
}

TEST(MountState, TheLetterAgainstTheEntrysPath) {
    test::TempDir dir;
    test::ScopedEnv env;
    const std::string file = utf8_of(dir / "drives.json");
    env.set("KESTRELINK_DRIVES", file);
    struct Case {
        const char* connection;  // the letter Z's connection in the emulation, "" for none
        const char* state;
        const char* unc;  // the entry's
        const char* expected;
    } cases[] = {
        {"", "", "\\\\10.0.0.5\\Фото", "none"},
        {"\\\\10.0.0.5\\Фото", "connected", "\\\\10.0.0.5\\Фото", "connected"},
        {"\\\\10.0.0.5\\ФОТО", "connected", "\\\\10.0.0.5\\фото", "connected"},  // Cyrillic case
        {"\\\\10.0.0.5\\Фото", "unavailable", "\\\\10.0.0.5\\фото", "unavailable"},
        {"\\\\10.0.0.5\\Архив", "unavailable", "\\\\10.0.0.5\\Фото", "taken"},
        {"\\\\10.0.0.6\\Фото", "connected", "\\\\10.0.0.5\\Фото", "taken"},
        {"\\\\10.0.0.5\\Фото\\", "connected", "\\\\10.0.0.5\\Фото", "taken"},  // whole paths only
    };
    for (const Case& c : cases) {
        Json connections = Json::object();
        if (*c.connection) connections["Z"] = Json{{"unc", c.connection}, {"state", c.state}};
        write_file_atomic(
            file, json_dump(Json{
                      {"local", Json::array({"C"})}, {"connections", connections}, {"credentials", Json::object()}}));
        EXPECT_EQ(_mount_state({.letter = "Z", .unc = c.unc}), c.expected) << c.connection << " " << c.unc;
    }
}

Json entry(const std::string& letter, const std::string& ip, const std::string& host_id, const std::string& share) {
    return Json{
        {"letter", letter}, {"ip", ip}, {"host_id", host_id}, {"share", share}, {"unc", "\\\\" + ip + "\\" + share}};
}

TEST(FindMount, SameComputerByIdElseAddressShareWithoutCaseFirstAdded) {
    test::TempDir dir;
    GuiSettings gui(utf8_of(dir / "окно.json"));
    // Added in this order: Y before X.
    gui.with([](Json& d) {
        d["mounts"] = Json::object();
        d["mounts"]["Y"] = entry("Y", "10.0.0.9", "id-a", "Фото");  // id-a, moved away since
        d["mounts"]["X"] = entry("X", "10.0.0.5", "id-a", "Фото");  // id-a again: added later
        d["mounts"]["W"] = entry("W", "10.0.0.7", "id-b", "Docs");  // another id at an address
        d["mounts"]["V"] = entry("V", "10.0.0.8", "", "Archive");   // no id
        return 0;
    });
    struct Case {
        Json server;
        const char* name;
        std::optional<std::string> letter;
    } cases[] = {
        {{{"ip", "10.0.0.5"}, {"host_id", "id-a"}}, "ФОТО", "Y"},  // by id at a new address, first added
        {{{"ip", "10.0.0.5"}}, "фото", "X"},                       // no id: the address decides
        {{{"ip", "10.0.0.7"}, {"host_id", "id-c"}}, "docs", "W"},  // another id at the same address
        {{{"ip", "10.0.0.8"}, {"host_id", "id-d"}}, "ARCHIVE", "V"},
        {{{"ip", "10.0.0.8"}, {"host_id", ""}}, "Archive", "V"},
        {{{"ip", "10.0.0.6"}, {"host_id", "id-b"}}, "Docs", "W"},
        {{{"ip", "10.0.0.6"}, {"host_id", "id-b"}}, "Фото", std::nullopt},
        {{{"ip", "10.0.0.1"}}, "Фото", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<MountEntry> m = find_mount(gui, c.server.get<ServerEntry>(), c.name);
        ASSERT_EQ(m.has_value(), c.letter.has_value()) << c.server.dump() << " " << c.name;
        if (m) {
            EXPECT_EQ(m->letter, *c.letter) << c.server.dump() << " " << c.name;
        }
    }
}

TEST(FindMount, NoDrivesAtAll) {
    test::TempDir dir;
    GuiSettings gui(utf8_of(dir / "окно.json"));
    const ServerEntry server = Json{{"ip", "10.0.0.5"}, {"host_id", "id-a"}}.get<ServerEntry>();
    EXPECT_FALSE(find_mount(gui, server, "Фото"));
    for (const Json& mounts : {Json(), Json::object(), Json::array()}) {
        gui.with([&](Json& d) { return d["mounts"] = mounts, 0; });
        EXPECT_FALSE(find_mount(gui, server, "Фото")) << mounts.dump();
    }
}

}  // namespace
}  // namespace kestrelink::gui

#else
KL_LINUX_ONLY_FILE(GuiFolderCommon, "the drives seam (credentials, mapped drives) as Linux emulates it")
#endif
