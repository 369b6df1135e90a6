/*
 * Checks who may connect under a given allow_from setting. The fixture puts the setting straight
 * into a configuration store and asks allowed() about one peer, while captured logs show which
 * parts of the setting could not be read. The setting is read again at every check, so warnings
 * about bad items repeat, whereas the warning about a wrong type comes once per store. That is why
 * the wrong-type test makes a new store for each value.
 */
#include "common/allow_list.h"

#include <gtest/gtest.h>

#include "common/config.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace kestrelink {
namespace {

using test::LogCapture;
using test::TempDir;

class AllowList : public ::testing::Test {
protected:
    // Changes the value in memory only, without a save, so successive calls in a test share one
    // store and differ just in this setting.
    bool check(const char* allow_from, const char* peer) {
        cfg.data["allow_from"] = allow_from;
        return allowed(peer, cfg);
    }

    // Must stay ahead of cfg, whose initializer builds its path from this folder.
    TempDir dir;
    Config cfg{(dir / "config.json").string()};
};

TEST_F(AllowList, DecidesEachPeer) {
    struct Case {
        const char* allow_from;
        const char* peer;
        bool allowed;
    };
    const Case cases[] = {
        {"", "192.168.2.1", true},
        {" , ,, ", "no address at all", true},
        {"   ", "", true},
        {"192.168.1.0/24", "192.168.1.20", true},
        {"192.168.1.0/24", "::ffff:192.168.1.20", true},
        {"192.168.1.0/24", "192.168.2.1", false},
        {"192.168.1.0/24", "127.0.0.1", true},
        {"192.168.1.0/24", "127.8.9.10", true},
        {"192.168.1.0/24", "::1", true},
        {"192.168.1.0/24", "::ffff:127.0.0.1", true},
        {"192.168.1.0/24", "fe80::1%12", false},
        {"192.168.1.0/24", "no address at all", false},
        {"192.168.1.0/24", "", false},
        {"192.168.1.0/24", " 192.168.1.20", false},
        {"10.0.0.0/8, fd00::/8", "fd00::5", true},
        {"10.0.0.0/8, fd00::/8", "10.1.2.3", true},
        {"10.0.0.0/8, fd00::/8", "fe00::5", false},
        {"fe80::/10", "fe80::1%12", true},
        {"fe80::/10", "fe80::1%eth0", true},
        {"192.168.1.77/24", "192.168.1.5", true},
        {"192.168.1.0/255.255.255.0", "192.168.1.5", true},
        {"192.168.1.0/0.0.0.255", "192.168.1.5", true},
        {"192.168.1.0/0.0.0.255", "192.168.2.5", false},
        {"192.168.1.5", "192.168.1.5", true},
        {"192.168.1.5", "192.168.1.6", false},
        {"::ffff:192.168.1.0/120", "192.168.1.5", false},
        {"::ffff:192.168.1.0/120", "::ffff:192.168.1.5", false},
        {"192.168.1.0/33, 10.0.0.0/8", "10.2.3.4", true},
        {"192.168.1.0/33, 10.0.0.0/8", "192.168.1.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("allow_from «") + c.allow_from + "», peer «" + c.peer + "»");
        EXPECT_EQ(check(c.allow_from, c.peer), c.allowed);
    }
}

TEST_F(AllowList, EmptySettingWarnsOfNothing) {
    LogCapture log;
    // A missing key counts as an empty setting and lets everyone in, unlike a stored null, which
    // is a wrong type.
    cfg.data.erase("allow_from");
    EXPECT_TRUE(allowed("anything", cfg));
    EXPECT_TRUE(check(" ,, ", "anything"));
    EXPECT_TRUE(log.records().empty());
}

TEST_F(AllowList, UnreadableItemIsWarnedAtEveryCheck) {
    LogCapture log;
    EXPECT_TRUE(check("192.168.1.0/33, 10.0.0.0/8", "10.2.3.4"));
    EXPECT_FALSE(check("192.168.1.0/33, 10.0.0.0/8", "192.168.1.1"));
    // One warning for each of the two checks, whether the peer was let in or not. The total below
    // shows that the readable item caused none.
    EXPECT_EQ(log.count("allow_from: не понял «192.168.1.0/33»"), 2u);
    EXPECT_TRUE(log.has(Level::Warning, "allow_from: не понял «192.168.1.0/33»"));
    EXPECT_EQ(log.records().size(), 2u);
}

// A setting whose every item is unreadable was still meant to restrict: only this computer
// gets in, and each item keeps its warning.
TEST_F(AllowList, AllItemsUnreadableAllowsLoopbackOnly) {
    struct Case {
        const char* peer;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", true},           {"::1", true},        {"::ffff:127.0.0.1", true}, {"192.168.1.1", false},
        {"::ffff:192.168.1.1", false}, {"fe80::1%3", false}, {"garbage", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer);
        // A new capture for each peer, so the counts of one are those of a single check.
        LogCapture log;
        EXPECT_EQ(check("192.168.1.0/33, printer-room", c.peer), c.allowed);
        EXPECT_EQ(log.count("allow_from: не понял «192.168.1.0/33»"), 1u);
        EXPECT_EQ(log.count("allow_from: не понял «printer-room»"), 1u);
    }
}

// A setting of another type than text was meant to restrict all the same: only this computer is
// let in, with one warning for the store's whole life.
TEST_F(AllowList, SettingOfTheWrongTypeAllowsLoopbackOnly) {
    const Json stored[] = {5, Json::array({"10.0.0.0/8"}), nullptr, Json::object()};
    for (const Json& value : stored) {
        SCOPED_TRACE(json_dump(value));
        LogCapture log;
        // The store remembers that it has warned, so each value needs one of its own. The seven
        // checks below then leave a single record.
        Config fresh((dir / "fresh.json").string());
        fresh.data["allow_from"] = value;
        for (const char* peer : {"127.0.0.1", "::1", "::ffff:127.0.0.1"})
            EXPECT_TRUE(allowed(peer, fresh)) << peer;
        for (const char* peer : {"10.1.2.3", "192.168.1.5", "fd00::5", "garbage"})
            EXPECT_FALSE(allowed(peer, fresh)) << peer;
        EXPECT_EQ(log.records().size(), 1u);
        EXPECT_EQ(log.count("Настройка «allow_from» в config.json не того типа"), 1u);
    }
}

// The same store gives both answers, so no parsed list may be kept from one check to the next.
TEST_F(AllowList, SettingChangeAppliesAtTheNextCheck) {
    EXPECT_FALSE(check("10.0.0.0/8", "192.168.1.1"));
    EXPECT_TRUE(check("192.168.0.0/16", "192.168.1.1"));
}

TEST(ParseNets, KeepsOrderAndSkipsEmptyAndUnreadableItems) {
    LogCapture log;
    const auto nets = _parse_nets(" 10.1.2.3/8 ,,fd00::1/8, bad item ,192.168.1.9,");
    ASSERT_EQ(nets.size(), 3u);
    EXPECT_EQ(to_string(nets[0]), "10.0.0.0/8");
    EXPECT_EQ(to_string(nets[1]), "fd00::/8");
    EXPECT_EQ(to_string(nets[2]), "192.168.1.9/32");
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].message, "allow_from: не понял «bad item»");
    EXPECT_TRUE(_parse_nets("").empty());
}

}  // namespace
}  // namespace kestrelink
