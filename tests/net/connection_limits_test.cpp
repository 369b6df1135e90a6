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
        {1024, {480, 64, 30, 30}},                             // the limit a test gives the service
        {20000, {4096, 64, 256, 256}},                         // a thread each: never more than 4096
        {4096, {2016, 64, 126, 126}},  {200, {68, 64, 4, 4}},  // the reserves never below 4
        {100, {18, 14, 4, 4}},                                 // a tiny limit still lets a few in
        {0, {16, 12, 4, 4}},                                   // the limit could not be read
    };
    for (const auto& c : cases) {
        const auto b = ConnectionLimits::for_descriptors(c.descriptors);
        EXPECT_EQ(b.total, c.expected.total) << c.descriptors;
        EXPECT_EQ(b.per_peer, c.expected.per_peer) << c.descriptors;
        EXPECT_EQ(b.local_reserve, c.expected.local_reserve) << c.descriptors;
        EXPECT_EQ(b.others_reserve, c.expected.others_reserve) << c.descriptors;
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
        {"+127.0.0.1", true},  // its callers that cannot be told share the address's bound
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
        ConnectionLimits::Slot slot = limits.admit(Caller::of(peer));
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

// This computer's users, each by the account behind its connection, and this computer under
// other addresses, against other computers. Bounds: 12 in all, 3 per caller, 2 kept for this
// computer's loopback and 2 for other computers; this computer under other addresses may hold
// (12 - 2 - 2) / 2 = 4. Rows open (+) or close (-) in order.
TEST(ConnectionLimits, EveryLocalUserIsBoundedAndOthersKeepTheirRoom) {
    struct Step {
        char op;  // '+' opens, '-' closes the oldest connection of this caller
        std::string peer, account, own_end;
        bool admitted;
    };
    const std::vector<Step> steps = {
        {'+', "127.0.0.1", "65534", "", true},
        {'+', "::1", "65534", "", true},
        {'+', "127.0.0.1", "65534", "", true},
        {'+', "::ffff:127.0.0.1", "65534", "", false},  // an account's share over every loopback address
        {'+', "127.0.0.1", "65534", "", false},
        {'+', "127.0.0.1", "1000", "", true},  // another user has a share of its own
        {'+', "127.0.0.2", "", "", true},      // this computer under another loopback address: by address
        {'+', "127.0.0.3", "", "", true},
        {'+', "127.0.0.3", "", "", true},
        {'+', "192.168.5.9", "", "192.168.5.9", true},  // its own address on the network: 4 of 4
        {'+', "127.0.0.4", "", "", false},              // whatever address it takes next
        {'+', "127.0.0.1", "1000", "", true},
        {'+', "127.0.0.1", "", "", true},                // a caller that cannot be told: by its address
        {'+', "127.0.0.1", "0", "", false},              // this computer holds 10 of 12: 2 are kept
        {'+', "192.168.5.10", "", "192.168.5.9", true},  // for other computers, of the network too
        {'+', "10.0.0.9", "", "", true},
        {'+', "10.0.0.8", "", "", false},  // 12 of 12
        {'-', "127.0.0.1", "65534", "", false},
        {'+', "10.0.0.8", "", "", true},  // what a local user gives back, another computer may take
        {'-', "10.0.0.9", "", "", false},
        {'+', "127.0.0.1", "0", "", true},  // and this computer, up to its 10
        {'-', "10.0.0.8", "", "", false},
        {'+', "127.0.0.1", "1000", "", false},  // but never the room kept for other computers
        {'+', "10.0.0.7", "", "", true},
    };
    ConnectionLimits limits({12, 3, 2, 2});
    std::vector<std::pair<std::string, ConnectionLimits::Slot>> open;
    for (const auto& s : steps) {
        const Caller caller = Caller::of(s.peer, s.account, s.own_end);
        const std::string what = std::string(1, s.op) + caller.name();
        if (s.op == '-') {
            for (auto it = open.begin(); it != open.end(); ++it)
                if (it->first == caller.key()) {
                    open.erase(it);
                    break;
                }
            continue;
        }
        ConnectionLimits::Slot slot = limits.admit(caller);
        EXPECT_EQ(static_cast<bool>(slot), s.admitted) << what << " after " << limits.held() << " held";
        if (slot) open.emplace_back(caller.key(), std::move(slot));
    }
    EXPECT_EQ(limits.held(), 12u);
    EXPECT_EQ(limits.held_by("@65534"), 2u);
    EXPECT_EQ(limits.held_by("@1000"), 2u);
    EXPECT_EQ(limits.held_by("127.0.0.1"), 1u);
    EXPECT_EQ(limits.held_by("@0"), 1u);
    open.clear();
    EXPECT_EQ(limits.held(), 0u);
}

// An administrator's programs (a burst of jobs at once) are bounded only with this computer as a
// whole, which leaves other computers their room. Bounds: 10 in all, 2 per caller, 2 kept for
// each side. Each row opens `count` connections of one caller; `admitted` of them get a place.
TEST(ConnectionLimits, AnAdministratorsBurstIsBoundedOnlyWithThisComputer) {
    struct Row {
        std::string peer, account;
        bool admin;
        size_t count, admitted;
    };
    const Row rows[] = {
        {"127.0.0.1", "1000", false, 3, 2},  // a user: its share
        {"127.0.0.1", "0", true, 9, 6},      // an administrator: up to 8 for this computer
        {"::1", "0", true, 1, 0},           {"10.0.0.1", "", false, 3, 2},  // other computers keep their 2
        {"10.0.0.2", "", false, 1, 0},                                      // 10 of 10
    };
    ConnectionLimits limits({10, 2, 2, 2});
    std::vector<ConnectionLimits::Slot> open;
    for (const auto& r : rows) {
        Caller caller = Caller::of(r.peer, r.account);
        caller.admin = r.admin;
        size_t admitted = 0;
        for (size_t i = 0; i < r.count; ++i)
            if (ConnectionLimits::Slot slot = limits.admit(caller)) {
                ++admitted;
                open.push_back(std::move(slot));
            }
        EXPECT_EQ(admitted, r.admitted) << caller.name();
    }
    EXPECT_EQ(limits.held_by("@0"), 6u);
}

TEST(ConnectionLimits, ALocalUserIsNamedInTheLogByAddressAndAccount) {
    test::LogCapture logs;
    ConnectionLimits limits({8, 1, 1, 1});
    ConnectionLimits::Slot held = limits.admit(Caller::of("127.0.0.1", "65534"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(limits.admit(Caller::of("127.0.0.1", "65534")));
        EXPECT_FALSE(limits.admit(Caller::of("::1", "65534")));
    }
    EXPECT_TRUE(limits.admit(Caller::of("::1", "1000")));
    EXPECT_EQ(logs.records().size(), 1u);
    EXPECT_EQ(
        logs.count(
            "Слишком много соединений с 127.0.0.1 (пользователь 65534): с него 1, всего 1 — лишние закрываются сразу"),
        1u);
}

TEST(ConnectionLimits, APlaceTravelsWithItsSlotAndIsGivenBackOnce) {
    ConnectionLimits limits({4, 1, 0});
    ConnectionLimits::Slot a = limits.admit(Caller::of("10.0.0.1"));
    ConnectionLimits::Slot moved(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(limits.held(), 1u);
    ConnectionLimits::Slot b;
    b = std::move(moved);
    EXPECT_EQ(limits.held(), 1u);
    b = limits.admit(Caller::of("10.0.0.2"));  // the old place goes back as the new one is taken
    EXPECT_EQ(limits.held(), 1u);
    EXPECT_EQ(limits.held_by("10.0.0.1"), 0u);
    EXPECT_EQ(limits.held_by("10.0.0.2"), 1u);
}

TEST(ConnectionLimits, EachRefusedPeerIsNamedOnceARun) {
    test::LogCapture logs;
    ConnectionLimits limits({3, 1, 1});
    ConnectionLimits::Slot held[] = {limits.admit(Caller::of("10.0.0.1")), limits.admit(Caller::of("10.0.0.3"))};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(limits.admit(Caller::of("10.0.0.1")));  // its own bound
        EXPECT_FALSE(limits.admit(Caller::of("10.0.0.2")));  // peers' share: the third place is kept
    }
    EXPECT_EQ(logs.records().size(), 2u);
    EXPECT_EQ(logs.count("Слишком много соединений с 10.0.0.1: с него 1, всего 2 — лишние закрываются сразу"), 1u);
    EXPECT_EQ(logs.count("Слишком много соединений с 10.0.0.2: с него 0, всего 2 — лишние закрываются сразу"), 1u);
}

TEST(ConnectionLimits, AFloodFromManyAddressesCannotGrowTheNamedPeersWithoutEnd) {
    test::LogCapture logs;
    ConnectionLimits limits({0, 0, 0});
    for (int i = 0; i < 5000; ++i)
        limits.admit(Caller::of("fd00::" + std::to_string(i)));
    EXPECT_EQ(logs.records().size(), 4096u);
}

}  // namespace
}  // namespace kestrelink
