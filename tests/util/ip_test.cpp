/*
 * Checks the address and network functions of util/ip.h against two kinds of reference. Reading
 * and writing single addresses is compared with the platform's inet_pton and inet_ntop, while
 * networks, containment, private ranges, loopback and source keys are compared with tables of
 * literal results. The later tables turn their texts into values through parse_ip or parse_network
 * and often compare through to_string, so a fault in those shows up in many tests at once. The
 * tests exist only in builds other than Windows; there a macro stands in their place, which is why
 * this include precedes the condition.
 */
#include "support/where_tests_run.h"
#ifndef _WIN32

#include "util/ip.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace kestrelink {
namespace {

// The system's reader, as the program used it before it read addresses itself.
std::optional<IpAddress> system_parse(const std::string& text) {
    IpAddress ip;
    ip.v6 = text.find(':') != std::string::npos;
    // Success is exactly 1. Unreadable text gives 0 and an unsupported family gives -1, so a plain
    // truth test would take -1 for success. An IPv4 read fills only the first four bytes.
    if (inet_pton(ip.v6 ? AF_INET6 : AF_INET, text.c_str(), ip.bytes.data()) != 1) return std::nullopt;
    return ip;
}

// The table holds no expected results: both sides are optionals, so agreeing to refuse a text
// counts as much as agreeing on its bytes. A new row needs only the text.
TEST(ParseIp, ReadsWhatTheSystemReads) {
    const char* texts[] = {
        "0.0.0.0",
        "255.255.255.255",
        "1.2.3.4",
        "01.2.3.4",
        "1.2.3.04",
        "1.2.3.0",
        "1.2.3",
        "1.2.3.4.",
        ".1.2.3",
        "1..2.3",
        "256.0.0.1",
        "1.2.3.4 ",
        " 1.2.3.4",
        "1.2.3.-4",
        "0x1.2.3.4",
        "",
        "::",
        ":::",
        "::1",
        "1::",
        "1:",
        ":1",
        "1::2::3",
        "1:2:3:4:5:6:7:8",
        "1:2:3:4:5:6:7:8:9",
        "1:2:3:4:5:6:7::",
        "::2:3:4:5:6:7:8",
        "1:2:3:4:5:6:7:8::",
        "::1:2:3:4:5:6:7:8",
        "12345::",
        "abcd:EF01::",
        "g::",
        "::ffff:1.2.3.4",
        "::1.2.3.4",
        "1.2.3.4::",
        "::ffff:1.2.3",
        "::ffff:01.2.3.4",
        "1:2:3:4:5:6:1.2.3.4",
        "1:2:3:4:5:6:7:1.2.3.4",
        "::a.2.3.4",
        "fe80::1%eth0",
        "::ffff:1.2.3.4:5",
        "1::2:",
        ":1::2",
        "0000:0000:0000:0000:0000:0000:0000:0001",
        "00000::1",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_ip(text), system_parse(text));
    }
    EXPECT_FALSE(parse_ip(std::string_view("1.2.3.4\0", 8)).has_value());
}

TEST(IpText, WrittenAsTheSystemWritesIt) {
    // The fixed seed gives the same 5000 addresses on every run, so a failure can be repeated.
    std::mt19937 gen(7);
    for (int n = 0; n < 5000; ++n) {
        IpAddress ip;
        ip.v6 = true;
        // Mostly zero groups, so that every placement of runs and of the IPv4 forms comes up.
        for (int g = 0; g < 8; ++g) {
            const unsigned pick = gen() % 8;
            // Picks 0 to 4 give a zero group, 5 gives FFFF, and 6 and 7 draw a fresh random word.
            // Five zero groups followed by FFFF, the mapped IPv4 prefix, thus turn up about 60
            // times in 5000 from the picks alone; uniform words would practically never produce
            // it.
            const unsigned word = pick < 5 ? 0 : pick == 5 ? 0xFFFF : gen() & 0xFFFF;
            // Addresses are kept in network order, high byte first: the word 0x1234 is stored as
            // 0x12, 0x34.
            ip.bytes[2 * g] = static_cast<uint8_t>(word >> 8);
            ip.bytes[2 * g + 1] = static_cast<uint8_t>(word);
        }
        char want[INET6_ADDRSTRLEN] = {};
        // The assertions in this loop are fatal, so one wrong address ends the test instead of
        // flooding the output with thousands of failures.
        ASSERT_NE(inet_ntop(AF_INET6, ip.bytes.data(), want, sizeof want), nullptr);
        ASSERT_EQ(to_string(ip), want);
        ASSERT_EQ(parse_ip(want), ip) << want;
    }
    IpAddress v4;
    // IPv4 sits in the first four bytes. The count is spelled out because the second byte is zero,
    // where a string copy would stop.
    std::memcpy(v4.bytes.data(), "\x0a\x00\xff\x07", 4);
    EXPECT_EQ(to_string(v4), "10.0.255.7");
}

TEST(ParseNetwork, ReadsEveryFormAndClearsHostBits) {
    struct Case {
        const char* text;
        const char* expect;  // nullptr: unreadable
    };
    const Case cases[] = {
        {"192.168.1.0/24", "192.168.1.0/24"},
        {"192.168.1.77/24", "192.168.1.0/24"},
        {"192.168.1.77/024", "192.168.1.0/24"},
        {"192.168.1.5", "192.168.1.5/32"},
        {"192.168.1.0/255.255.255.0", "192.168.1.0/24"},
        {"192.168.1.99/0.0.0.255", "192.168.1.0/24"},
        {"10.1.2.3/0.0.0.0", "0.0.0.0/0"},
        {"10.1.2.3/255.255.255.255", "10.1.2.3/32"},
        {"fd00::5/8", "fd00::/8"},
        {"fe80::1", "fe80::1/128"},
        {"::ffff:192.168.1.0/120", "::ffff:192.168.1.0/120"},
        {"192.168.1.0/33", nullptr},
        {"fd00::/129", nullptr},
        {"192.168.1.0/255.0.255.0", nullptr},
        {"fd00::/ffff::", nullptr},
        {"192.168.1.0/", nullptr},
        {"192.168.1.0/+24", nullptr},
        {"192.168.1.0/24/8", nullptr},
        {"192.168.01.1", nullptr},
        {"192.168.1", nullptr},
        {"256.1.1.1", nullptr},
        {"fe80::1%12", nullptr},
        {"example.org", nullptr},
        {"", nullptr},
        {"/24", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto net = parse_network(c.text);
        if (!c.expect) {
            EXPECT_FALSE(net.has_value());
            continue;
        }
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(net.has_value());
        EXPECT_EQ(to_string(*net), c.expect);
    }
}

TEST(Contains, KeepsFamiliesApart) {
    struct Case {
        const char* net;
        const char* ip;
        bool inside;
    };
    const Case cases[] = {
        {"192.168.1.0/24", "192.168.1.255", true},
        {"192.168.1.0/24", "192.168.2.0", false},
        {"0.0.0.0/0", "8.8.8.8", true},
        {"0.0.0.0/0", "::1", false},
        {"::/0", "10.0.0.1", false},
        {"::ffff:192.168.1.0/120", "192.168.1.5", false},
        {"::ffff:192.168.1.0/120", "::ffff:192.168.1.5", true},
        {"fe80::/10", "febf::1", true},
        {"fe80::/10", "fec0::1", false},
        {"10.0.0.0/9", "10.127.255.255", true},
        {"10.0.0.0/9", "10.128.0.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.net) + " " + c.ip);
        // Both optionals are dereferenced unchecked, so each row must hold readable texts.
        EXPECT_EQ(contains(*parse_network(c.net), *parse_ip(c.ip)), c.inside);
    }
}

TEST(Contains, NetworkInsideNetworkByBothEnds) {
    struct Case {
        const char* outer;
        const char* inner;
        bool inside;
    };
    const Case cases[] = {
        {"192.168.1.0/24", "192.168.1.0/24", true}, {"192.168.1.0/24", "192.168.1.128/25", true},
        {"192.168.1.0/24", "192.168.1.5/32", true}, {"192.168.1.0/24", "192.168.0.0/20", false},
        {"192.168.0.0/20", "192.168.1.0/24", true}, {"192.168.0.0/20", "192.168.16.0/24", false},
        {"0.0.0.0/0", "255.255.255.255/32", true},  {"::/0", "10.0.0.0/8", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.outer) + " " + c.inner);
        EXPECT_EQ(contains(*parse_network(c.outer), *parse_network(c.inner)), c.inside);
    }
}

TEST(NetworkOf, ClearsHostBitsAndEndsAtTheBroadcast) {
    struct Case {
        const char* ip;
        int prefix;
        const char* net;
        const char* last;
    };
    const Case cases[] = {
        {"192.168.1.10", 24, "192.168.1.0/24", "192.168.1.255"},
        {"10.1.2.3", 16, "10.1.0.0/16", "10.1.255.255"},
        {"10.1.2.3", 24, "10.1.2.0/24", "10.1.2.255"},
        {"172.20.5.9", 22, "172.20.4.0/22", "172.20.7.255"},
        {"10.0.0.1", 30, "10.0.0.0/30", "10.0.0.3"},
        {"10.8.0.7", 31, "10.8.0.6/31", "10.8.0.7"},
        {"10.8.0.6", 32, "10.8.0.6/32", "10.8.0.6"},
        {"10.8.0.6", 0, "0.0.0.0/0", "255.255.255.255"},
        {"10.8.0.6", 1, "0.0.0.0/1", "127.255.255.255"},
        {"10.8.0.6", 40, "10.8.0.6/32", "10.8.0.6"},
        {"10.8.0.6", -1, "0.0.0.0/0", "255.255.255.255"},
        {"fd00::5", 8, "fd00::/8", "fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"fd00::5", 126, "fd00::4/126", "fd00::7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + "/" + std::to_string(c.prefix));
        const IpNetwork net = network_of(*parse_ip(c.ip), c.prefix);
        EXPECT_EQ(to_string(net), c.net);
        EXPECT_EQ(to_string(last_address(net)), c.last);
    }
}

TEST(IsPrivate, BothEndsInOneBlock) {
    struct Case {
        const char* net;
        bool is_private;
    };
    const Case cases[] = {
        // Every block whole, and the addresses just outside its ends.
        {"0.0.0.0/8", true},
        {"1.0.0.0/32", false},
        {"10.0.0.0/8", true},
        {"9.255.255.255/32", false},
        {"11.0.0.0/32", false},
        {"127.0.0.0/8", true},
        {"126.255.255.255/32", false},
        {"128.0.0.0/32", false},
        {"169.254.0.0/16", true},
        {"169.253.255.255/32", false},
        {"169.255.0.0/32", false},
        {"172.16.0.0/12", true},
        {"172.15.255.255/32", false},
        {"172.32.0.0/32", false},
        {"192.0.0.0/24", true},  // holds 192.0.0.9 and .10, but only its ends count
        {"192.0.0.0/32", true},
        {"192.0.0.255/32", true},
        {"191.255.255.255/32", false},
        {"192.0.1.0/32", false},
        {"192.0.0.170/31", true},
        {"192.0.2.0/24", true},
        {"192.0.3.0/32", false},
        {"192.168.0.0/16", true},
        {"192.167.255.255/32", false},
        {"192.169.0.0/32", false},
        {"198.18.0.0/15", true},
        {"198.17.255.255/32", false},
        {"198.20.0.0/32", false},
        {"198.51.100.0/24", true},
        {"198.51.99.255/32", false},
        {"198.51.101.0/32", false},
        {"203.0.113.0/24", true},
        {"203.0.112.255/32", false},
        {"203.0.114.0/32", false},
        {"240.0.0.0/4", true},
        {"239.255.255.255/32", false},
        {"255.255.255.255/32", true},
        // The two globally reachable addresses, as either end.
        {"192.0.0.9/32", false},
        {"192.0.0.10/32", false},
        {"192.0.0.8/31", false},
        {"192.0.0.10/31", false},
        {"192.0.0.8/30", true},
        // The shared address space.
        {"100.64.0.0/10", false},
        {"100.64.1.0/24", false},
        // Ends in two different blocks.
        {"0.0.0.0/1", false},
        {"192.0.0.0/2", false},
        {"fd00::/8", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.net);
        EXPECT_EQ(is_private(*parse_network(c.net)), c.is_private);
    }
}

TEST(Loopback, CoversMappedFormAndNothingElse) {
    struct Case {
        const char* ip;
        bool loopback;
        const char* unmapped;
    };
    const Case cases[] = {
        {"127.0.0.1", true, "127.0.0.1"},
        {"127.255.0.9", true, "127.255.0.9"},
        {"::1", true, "::1"},
        {"::ffff:127.0.0.1", true, "127.0.0.1"},
        {"::ffff:192.168.1.20", false, "192.168.1.20"},
        {"::127.0.0.1", false, "::127.0.0.1"},
        {"::", false, "::"},
        {"128.0.0.1", false, "128.0.0.1"},
        {"::2", false, "::2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        const auto ip = parse_ip(c.ip);
        ASSERT_TRUE(ip.has_value());
        EXPECT_EQ(is_loopback(*ip), c.loopback);
        EXPECT_EQ(to_string(unmap(*ip)), c.unmapped);
    }
}

// One IPv6 host may take any address of its /64, so the whole /64 is one source; an IPv4 peer
// is its own source however it is written.
TEST(SourceKey, OneKeyPerIpv4AddressAndPerIpv6Slash64) {
    struct Case {
        const char* ip;
        const char* key;
    };
    // Mapped addresses must be unwrapped before grouping: their upper 64 bits are all zero, so
    // otherwise every mapped IPv4 peer would share the key ::/64. Text that is no address serves
    // as its own key.
    const Case cases[] = {
        {"10.0.0.7", "10.0.0.7"},
        {"::ffff:10.0.0.7", "10.0.0.7"},
        {"2001:db8:1:2::10", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::10", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"not an address", "not an address"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(source_key(c.ip), c.key) << c.ip;
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(UtilIp, "inet_pton of POSIX as the reference")
#endif
