// The local user behind a loopback connection, and what another user may do with a folder, as
// the Linux seam finds them: the kernel's connection tables, a real connection, real folders
// asked about with another user's ids (root only, as in CI).
#include "platform/linux/local_users.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/processes.h"
#include "platform/sockets.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/ip.h"

namespace kestrelink::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t NOBODY = 65534;
constexpr const char* INNER_ENV = "KL_LOCAL_USERS_INNER";

// An address as the kernel prints it: 32-bit words in this machine's byte order, in hex.
std::string kernel_hex(const std::string& ip) {
    const IpAddress a = *parse_ip(ip);
    std::string out;
    for (size_t word = 0; word < (a.v6 ? 4u : 1u); ++word) {
        uint32_t value;
        std::memcpy(&value, a.bytes.data() + word * 4, 4);
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", value);
        out += hex;
    }
    return out;
}

struct Row {
    std::string local;
    uint16_t local_port;
    std::string remote;
    uint16_t remote_port;
    unsigned state;  // 01 established, 06 TIME_WAIT, 0A listening
    uint32_t uid;
};

std::string table(const std::vector<Row>& rows) {
    std::string text =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    int sl = 0;
    for (const Row& r : rows) {
        char line[512];
        std::snprintf(line, sizeof line,
                      "%4d: %s:%04X %s:%04X %02X 00000000:00000000 00:00000000 00000000 %5u        0 %d 1 "
                      "0000000000000000 20 4 30 10 -1\n",
                      sl, kernel_hex(r.local).c_str(), r.local_port, kernel_hex(r.remote).c_str(), r.remote_port,
                      r.state, r.uid, 4000 + sl);
        ++sl;
        text += line;
    }
    return text;
}

TEST(LocalUsers, OwnerOfTheClientEndInTheTables) {
    const std::vector<Row> v4 = {
        {"0.0.0.0", 8100, "0.0.0.0", 0, 0x0A, 0},
        {"127.0.0.1", 8100, "127.0.0.1", 50000, 0x01, 0},  // the service's own end
        {"127.0.0.1", 50000, "127.0.0.1", 8100, 0x01, 1000},
        {"127.0.0.1", 50003, "127.0.0.1", 8100, 0x06, 0},
        {"127.0.0.1", 50004, "127.0.0.1", 8100, 0x06, 0},
        {"127.0.0.1", 50004, "127.0.0.1", 8100, 0x01, 1004},  // the port taken again
    };
    const std::vector<Row> v6 = {
        {"::1", 50001, "::1", 8100, 0x01, 1001},
        {"::ffff:127.0.0.1", 50002, "::ffff:127.0.0.1", 8100, 0x01, 1002},
    };
    struct Case {
        const char* what;
        const std::vector<Row>& rows;
        Endpoint client, server;
        std::optional<uint32_t> uid;
    } cases[] = {
        {"IPv4", v4, {"127.0.0.1", 50000}, {"127.0.0.1", 8100}, 1000},
        {"IPv4 as the dual-stack socket names it", v4, {"::ffff:127.0.0.1", 50000}, {"::ffff:127.0.0.1", 8100}, 1000},
        {"IPv6", v6, {"::1", 50001}, {"::1", 8100}, 1001},
        {"IPv4-mapped row", v6, {"127.0.0.1", 50002}, {"::ffff:127.0.0.1", 8100}, 1002},
        {"TIME_WAIT names nobody", v4, {"127.0.0.1", 50003}, {"127.0.0.1", 8100}, std::nullopt},
        {"a live row beside a TIME_WAIT one", v4, {"127.0.0.1", 50004}, {"127.0.0.1", 8100}, 1004},
        {"the server's end is no client", v4, {"127.0.0.1", 8100}, {"127.0.0.1", 50001}, std::nullopt},
        {"another address", v4, {"127.0.0.2", 50000}, {"127.0.0.1", 8100}, std::nullopt},
        {"another server port", v4, {"127.0.0.1", 50000}, {"127.0.0.1", 8101}, std::nullopt},
        {"IPv6 ends in the IPv4 table", v4, {"::1", 50000}, {"::1", 8100}, std::nullopt},
        {"no row", v6, {"127.0.0.1", 50000}, {"127.0.0.1", 8100}, std::nullopt},
        {"an end that is no address", v4, {"", 50000}, {"127.0.0.1", 8100}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(connection_owner(table(c.rows), c.client, c.server), c.uid);
    }
    EXPECT_EQ(connection_owner("", {"127.0.0.1", 1}, {"127.0.0.1", 2}), std::nullopt);
    EXPECT_EQ(connection_owner("header\n0: garbage\n\n  1: 0100007F:ZZ 0100007F:0001 01 x x x 5\n", {"127.0.0.1", 1},
                               {"127.0.0.1", 2}),
              std::nullopt);
}

// The accepted socket's own ends lead to this process through the kernel's real tables, for
// IPv4 and IPv6; once the connection is over, nobody is behind it any more.
TEST(LocalUsers, ARealConnectionLeadsToThisProcessUser) {
    Listener listener(0, 5);
    for (const std::string dest : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(dest);
        Socket client = connect_tcp(dest, listener.port(), 5s);
        auto accepted = listener.accept(5s);
        ASSERT_TRUE(accepted);
        EXPECT_EQ(accepted->local_ip, dest == "::1" ? "::1" : "::ffff:127.0.0.1");
        EXPECT_EQ(accepted->local_port, listener.port());
        const Endpoint peer{accepted->peer_ip, accepted->peer_port}, local{accepted->local_ip, accepted->local_port};
        LinuxLocalUsers users;
        auto user = users.loopback_user(peer, local);
        ASSERT_TRUE(user);
        EXPECT_EQ(dynamic_cast<LinuxLocalUser&>(*user).uid(), geteuid());
        EXPECT_EQ(user->is_admin(), geteuid() == 0);

        client.close();
        accepted->socket.close();
        EXPECT_TRUE(test::wait_until([&] { return !users.loopback_user(peer, local); }, 10s));
    }
}

// The folders of the tests below: root's, each with its mode, in a folder anyone may pass.
struct RootFolders {
    test::TempDir base;
    RootFolders() {
        fs::permissions(base.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        make("closed", 0700, 0);
        make("group", 0750, NOBODY);
        make("open", 0755, 0);
        make("everyone", 0777, 0);
    }
    void make(const std::string& name, unsigned mode, gid_t group) {
        const fs::path p = base / name;
        fs::create_directory(p);
        EXPECT_EQ(::chown(p.c_str(), 0, group), 0);
        fs::permissions(p, static_cast<fs::perms>(mode));
    }
    std::string operator/(const std::string& name) const { return (base / name).string(); }
};

std::optional<std::string> cannot_ask_as_nobody() {
    if (geteuid() != 0) return "taking another user's ids needs root";
    if (!getpwuid(NOBODY)) return "no user 65534 here";
    return std::nullopt;
}

TEST(LocalUsers, FolderRightsOfAnotherUser) {
    if (std::getenv(INNER_ENV)) GTEST_SKIP() << "the outer run only";
    if (auto why = cannot_ask_as_nobody()) GTEST_SKIP() << *why;
    RootFolders folders;
    uint32_t unknown = 3999999;
    while (getpwuid(unknown))
        ++unknown;
    struct Case {
        uint32_t uid;
        std::string folder;
        bool read, modify;
    } cases[] = {
        {NOBODY, "closed", false, false},    {NOBODY, "group", true, false},    {NOBODY, "open", true, false},
        {NOBODY, "everyone", true, true},    {NOBODY, "missing", false, false}, {0, "closed", true, true},
        {unknown, "everyone", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.uid) + " " + c.folder);
        const LinuxLocalUser user(c.uid);
        EXPECT_EQ(user.may(folders / c.folder, false), c.read);
        EXPECT_EQ(user.may(folders / c.folder, true), c.modify);
    }
    // The ids were taken on threads of their own: this one is still root.
    EXPECT_EQ(setfsuid(static_cast<uid_t>(-1)), 0);
    EXPECT_NO_THROW(test::write_file(fs::path(folders / "closed") / "root.txt", "x"));
}

// A service that is not root cannot take another user's ids: it answers only for its own uid,
// with its own ids. The outer test runs the inner one as nobody.
TEST(LocalUsers, NotRootAsksOnlyForItself) {
    const char* base = std::getenv(INNER_ENV);
    if (!base) GTEST_SKIP() << "runs as nobody, started by LocalUsersNotRoot.OwnIdsOnly";
    ASSERT_EQ(geteuid(), NOBODY);
    const std::string everyone = std::string(base) + "/everyone", closed = std::string(base) + "/closed";
    EXPECT_TRUE(LinuxLocalUser(NOBODY).may(everyone, true));
    EXPECT_FALSE(LinuxLocalUser(NOBODY).may(closed, false));
    EXPECT_FALSE(LinuxLocalUser(0).may(everyone, false)) << "root's ids cannot be taken here";
    EXPECT_FALSE(LinuxLocalUser(NOBODY + 1).may(everyone, false));
}

TEST(LocalUsersNotRoot, OwnIdsOnly) {
    if (std::getenv(INNER_ENV)) GTEST_SKIP() << "the outer run only";
    if (auto why = cannot_ask_as_nobody()) GTEST_SKIP() << *why;
    RootFolders folders;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    auto with = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), as_nobody.begin(), as_nobody.end());
        return argv;
    };
    if (native_processes().run(with({"test", "-x", self})).exit_code != 0)
        GTEST_SKIP() << "nobody may not run " << self;
    RunOptions options;
    options.timeout = 60s;
    options.env = {{INNER_ENV, folders.base.str()}};
    const RunResult r =
        native_processes().run(with({self, "--gtest_filter=LocalUsers.NotRootAsksOnlyForItself"}), options);
    EXPECT_EQ(r.exit_code, 0u) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("SKIPPED"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kestrelink::platform
