#include "util/ip.h"

#include <gtest/gtest.h>

namespace kestrelink {
namespace {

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
        EXPECT_EQ(contains(*parse_network(c.net), *parse_ip(c.ip)), c.inside);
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

}  // namespace
}  // namespace kestrelink
