// The bound on the service's connections: how it is sized, who is admitted, and what is logged.
#include "net/connection_limits.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace kestrelink {
namespace {

TEST(ConnectionLimits, BoundsStayBelowTheDescriptorLimit) {
    struct Case {
        size_t descriptors;
        ConnectionLimits::Bounds expected;
    } cases[] = {
        {1024, {480, 64, 30}},                         // the limit a test gives the service
        {20000, {4096, 64, 256}},                      // a thread each: never more than 4096
        {4096, {2016, 64, 126}},  {200, {68, 64, 4}},  // the reserve for this computer never below 4
        {100, {18, 14, 4}},                            // a tiny limit still lets a few in
        {0, {16, 12, 4}},                              // the limit could not be read
    };
    for (const auto& c : cases) {
        const auto b = ConnectionLimits::for_descriptors(c.descriptors);
        EXPECT_EQ(b.total, c.expected.total) << c.descriptors;
        EXPECT_EQ(b.per_peer, c.expected.per_peer) << c.descriptors;
        EXPECT_EQ(b.local_reserve, c.expected.local_reserve) << c.descriptors;
        if (c.descriptors >= 1024) {
            EXPECT_LT(2 * b.total, c.descriptors) << "a socket and a file for each";
        }
    }
}

// Connections are opened (+peer) and closed (-peer) in order; each row says whether the opening
// was admitted. Bounds: 6 in all, 2 per peer, 2 of the 6 kept for this computer.
TEST(ConnectionLimits, AdmitsByPeerAndInAllWithRoomKeptForThisComputer) {
    struct Step {
        std::string what;  // "+peer" opens, "-peer" closes that peer's oldest connection
        bool admitted;     // for an opening
    };
    const std::vector<Step> steps = {
        {"+10.0.0.1", true},
        {"+10.0.0.1", true},
        {"+10.0.0.1", false},  // 2 per peer
        {"+10.0.0.2", true},
        {"+10.0.0.2", true},  // peers hold 4 of 6: the rest is kept
        {"+10.0.0.3", false},
        {"+127.0.0.2", false},  // another loopback address is a peer
        {"+127.0.0.1", true},
        {"+::1", true},                // this computer takes the kept places
        {"+::ffff:127.0.0.1", false},  // 6 of 6
        {"-10.0.0.1", false},
        {"+10.0.0.3", true},  // what a peer frees goes to peers
        {"-::1", false},
        {"+10.0.0.3", false},  // what this computer frees stays kept
        {"+127.0.0.1", true},  // no bound per address for it
    };
    ConnectionLimits limits({6, 2, 2});
    std::vector<std::pair<std::string, ConnectionLimits::Slot>> open;
    for (const auto& s : steps) {
        const std::string peer = s.what.substr(1);
        if (s.what[0] == '-') {
            for (auto it = open.begin(); it != open.end(); ++it)
                if (it->first == peer) {
                    open.erase(it);
                    break;
                }
            continue;
        }
        ConnectionLimits::Slot slot = limits.admit(peer);
        EXPECT_EQ(static_cast<bool>(slot), s.admitted) << s.what << " after " << limits.held() << " held";
        if (slot) open.emplace_back(peer, std::move(slot));
    }
    EXPECT_EQ(limits.held(), 6u);
    EXPECT_EQ(limits.held_by("127.0.0.1"), 2u);
    EXPECT_EQ(limits.held_by("10.0.0.3"), 1u);
    open.clear();
    EXPECT_EQ(limits.held(), 0u);
    EXPECT_EQ(limits.held_by("10.0.0.1"), 0u);
}

TEST(ConnectionLimits, APlaceTravelsWithItsSlotAndIsGivenBackOnce) {
    ConnectionLimits limits({4, 1, 0});
    ConnectionLimits::Slot a = limits.admit("10.0.0.1");
    ConnectionLimits::Slot moved(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(limits.held(), 1u);
    ConnectionLimits::Slot b;
    b = std::move(moved);
    EXPECT_EQ(limits.held(), 1u);
    b = limits.admit("10.0.0.2");  // the old place goes back as the new one is taken
    EXPECT_EQ(limits.held(), 1u);
    EXPECT_EQ(limits.held_by("10.0.0.1"), 0u);
    EXPECT_EQ(limits.held_by("10.0.0.2"), 1u);
}

TEST(ConnectionLimits, EachRefusedPeerIsNamedOnceARun) {
    test::LogCapture logs;
    ConnectionLimits limits({3, 1, 1});
    ConnectionLimits::Slot held[] = {limits.admit("10.0.0.1"), limits.admit("10.0.0.3")};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(limits.admit("10.0.0.1"));  // its own bound
        EXPECT_FALSE(limits.admit("10.0.0.2"));  // peers' share: the third place is kept
    }
    EXPECT_EQ(logs.records().size(), 2u);
    EXPECT_EQ(logs.count("Слишком много соединений с 10.0.0.1: с него 1, всего 2 — лишние закрываются сразу"), 1u);
    EXPECT_EQ(logs.count("Слишком много соединений с 10.0.0.2: с него 0, всего 2 — лишние закрываются сразу"), 1u);
}

TEST(ConnectionLimits, AFloodFromManyAddressesCannotGrowTheNamedPeersWithoutEnd) {
    test::LogCapture logs;
    ConnectionLimits limits({0, 0, 0});
    for (int i = 0; i < 5000; ++i)
        limits.admit("fd00::" + std::to_string(i));
    EXPECT_EQ(logs.records().size(), 4096u);
}

}  // namespace
}  // namespace kestrelink
