// The stand-in shared-folders object: it prepares the configuration like the real one, offers
// nothing and refuses every change with one clear message.
#include "folders/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "common/config.h"
#include "fakes/fake_machine.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/clock.h"
#include "util/errors.h"

namespace kestrelink::test {
namespace {

TEST(FoldersTest, ConstructorAddsMissingMapsWithoutSaving) {
    TempDir dir;
    Config cfg((dir / "config.json").string());
    cfg.data.erase("folders");
    cfg.data["folder_clients"] = Json{{"abc", {{"host", "PC"}}}};
    Folders f(cfg);
    EXPECT_EQ(cfg.data["folders"], Json::object());
    EXPECT_EQ(cfg.data["folder_clients"], (Json{{"abc", {{"host", "PC"}}}}));
    EXPECT_FALSE(std::filesystem::exists(dir / "config.json"));
    EXPECT_EQ(f.status(), Json::array());
    EXPECT_EQ(f.public_list(), Json::array());
    EXPECT_FALSE(f.fw_ok.has_value());
}

TEST(FoldersTest, ChangesAreRefused) {
    TempDir dir;
    Config cfg((dir / "config.json").string());
    Folders f(cfg);
    const std::string text = "общие папки в этой сборке пока не поддерживаются";
    auto refuses = [&](auto call) {
        try {
            call();
        } catch (const RuntimeError& e) {
            return e.what() == text;
        }
        return false;
    };
    EXPECT_TRUE(refuses([&] { f.add("/tmp", "T", "read", true); }));
    EXPECT_TRUE(refuses([&] { f.update("T", Json::object()); }));
    EXPECT_TRUE(refuses([&] { f.remove("T"); }));
    EXPECT_TRUE(refuses([&] { f.connect("10.0.0.1", Json::object()); }));
    EXPECT_TRUE(refuses([&] { f.disconnect("10.0.0.1", Json::object()); }));
    EXPECT_NO_THROW(f.revoke("T", "client"));
}

TEST(FoldersTest, LoopEndsWhenStopIsSet) {
    TempDir dir;
    Config cfg((dir / "config.json").string());
    Folders f(cfg);
    Event stop;
    std::thread t([&] { f.loop(stop); });
    stop.set();
    t.join();
}

}  // namespace
}  // namespace kestrelink::test
