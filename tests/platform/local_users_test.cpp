// The local user behind a loopback connection, and what a user may do with a folder, as the
// platform finds them: the system's connection tables, real connections, real folders. On
// Linux the folders are also asked about with another user's ids (root only, as in CI); on
// Windows (under Wine) another user, a refusing DACL and a limited token cannot be made, and
// the folder and panel tests cover those answers through the fake.
#ifdef _WIN32
#include "platform/win32/local_users.h"
#include "platform/win32/tcp_owners.h"

#include <windows.h>
#else
#include "platform/linux/local_users.h"

#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/processes.h"
#include "platform/sockets.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/ip.h"

#ifdef _WIN32
#include <thread>

#include "util/win32/win_handle.h"

#include "platform/paths.h"
#include "platform/self.h"
#include "util/file_open.h"
#include "util/win32/wide.h"
#endif

namespace kestrelink::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A connection of this process to itself: the client's socket and the one accepted.
struct Loopback {
    Socket client;
    Accepted accepted;
    Endpoint peer() const { return {accepted.peer_ip, accepted.peer_port}; }
    Endpoint local() const { return {accepted.local_ip, accepted.local_port}; }
};

// A connection from `dest` to `listener`; none when it was not accepted in time.
std::optional<Loopback> connect_to(Listener& listener, const std::string& dest) {
    Socket client = connect_tcp(dest, listener.port(), 5s);
    auto accepted = listener.accept(5s);
    if (!accepted) return std::nullopt;
    return Loopback{std::move(client), std::move(*accepted)};
}

#ifdef _WIN32
// The port a child started by ChildConnects connects to.
constexpr const char* CONNECT_ENV = "KL_LOCAL_USERS_CONNECT";

TcpRow row(const std::string& local, uint16_t local_port, const std::string& remote, uint16_t remote_port,
           uint32_t state, uint32_t pid) {
    return {unmap(*parse_ip(local)), local_port, unmap(*parse_ip(remote)), remote_port, state, pid};
}

TEST(WindowsLocalUsers, OwnerOfTheClientEndInTheRows) {
    constexpr uint32_t SELF = 400, LISTEN = 2, ESTABLISHED = 5, TIME_WAIT = 11;
    const std::vector<TcpRow> rows = {
        row("0.0.0.0", 8100, "0.0.0.0", 0, LISTEN, SELF),
        row("127.0.0.1", 8100, "127.0.0.1", 50000, ESTABLISHED, SELF),  // the service's own end
        row("127.0.0.1", 50000, "127.0.0.1", 8100, ESTABLISHED, 1000),
        // A dual-stack service sees an IPv4 client through a mapped address.
        row("::ffff:127.0.0.1", 8100, "::ffff:127.0.0.1", 50001, ESTABLISHED, SELF),
        row("127.0.0.1", 50001, "127.0.0.1", 8100, ESTABLISHED, 1001),
        row("::1", 8100, "::1", 50002, ESTABLISHED, SELF),
        row("::1", 50002, "::1", 8100, ESTABLISHED, 1002),
        // The service's end of this one belongs to another process.
        row("127.0.0.1", 8100, "127.0.0.1", 50003, ESTABLISHED, 77),
        row("127.0.0.1", 50003, "127.0.0.1", 8100, ESTABLISHED, 1003),
        // Over: the rows the system keeps a while name nobody.
        row("127.0.0.1", 8100, "127.0.0.1", 50004, TIME_WAIT, 0),
        row("127.0.0.1", 50004, "127.0.0.1", 8100, TIME_WAIT, 0),
        // A client end without the service's end.
        row("127.0.0.1", 50005, "127.0.0.1", 8100, ESTABLISHED, 1005),
        // Two owners of one end: which one is the caller cannot be told.
        row("127.0.0.1", 8100, "127.0.0.1", 50006, ESTABLISHED, SELF),
        row("127.0.0.1", 50006, "127.0.0.1", 8100, ESTABLISHED, 1006),
        row("127.0.0.1", 50006, "127.0.0.1", 8100, ESTABLISHED, 2006),
    };
    struct Case {
        const char* what;
        Endpoint client, server;
        std::optional<uint32_t> pid;
    } cases[] = {
        {"IPv4", {"127.0.0.1", 50000}, {"127.0.0.1", 8100}, 1000},
        {"IPv4 as the dual-stack socket names it", {"::ffff:127.0.0.1", 50000}, {"::ffff:127.0.0.1", 8100}, 1000},
        {"the service's end mapped", {"::ffff:127.0.0.1", 50001}, {"::ffff:127.0.0.1", 8100}, 1001},
        {"IPv6", {"::1", 50002}, {"::1", 8100}, 1002},
        {"the service's end is another process's", {"127.0.0.1", 50003}, {"127.0.0.1", 8100}, std::nullopt},
        {"TIME_WAIT names nobody", {"127.0.0.1", 50004}, {"127.0.0.1", 8100}, std::nullopt},
        {"no row of the service's end", {"127.0.0.1", 50005}, {"127.0.0.1", 8100}, std::nullopt},
        {"owners that disagree", {"127.0.0.1", 50006}, {"127.0.0.1", 8100}, std::nullopt},
        {"another server port", {"127.0.0.1", 50000}, {"127.0.0.1", 8101}, std::nullopt},
        {"another address", {"127.0.0.2", 50000}, {"127.0.0.1", 8100}, std::nullopt},
        {"IPv6 ends of an IPv4 connection", {"::1", 50000}, {"::1", 8100}, std::nullopt},
        {"an end that is no address", {"", 50000}, {"127.0.0.1", 8100}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(connection_process(rows, c.client, c.server, SELF), c.pid);
    }
}

// This process's user account name, as the system tells it apart from the tokens.
std::string own_account() {
    wchar_t name[256];
    DWORD size = 256;
    EXPECT_TRUE(GetUserNameW(name, &size));
    return utf8_of_utf16(name);
}

const WindowsLocalUser& as_windows(const std::unique_ptr<LocalUser>& user) {
    return dynamic_cast<const WindowsLocalUser&>(*user);
}

// The live row among `rows` whose local end is `local` and whose remote end is `remote`.
std::optional<TcpRow> live_row(const std::vector<TcpRow>& rows, const Endpoint& local, const Endpoint& remote) {
    constexpr uint32_t ESTABLISHED = 5;
    const auto same = [](const IpAddress& ip, const Endpoint& e) { return ip == unmap(*parse_ip(e.ip)); };
    for (const TcpRow& r : rows)
        if (r.state == ESTABLISHED && same(r.local_ip, local) && r.local_port == local.port &&
            same(r.remote_ip, remote) && r.remote_port == remote.port)
            return r;
    return std::nullopt;
}

// Both ends in this process, for IPv4 and IPv6. The system's tables hold both ends, each naming
// the other. Where the system names their owners, the client end leads to this process and its
// user, and nobody is behind the connection once it is over. Wine names the owner of a socket
// only while that process is in a call on it, and never the owner of an accepted one (its own
// server process holds them): an end whose owner cannot be told leads to nobody, never to an
// administrator. Ends that no connection has lead to nobody.
TEST(WindowsLocalUsers, ARealConnectionInTheTables) {
    Listener listener(0, 5);
    for (const std::string dest : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(dest);
        auto connection = connect_to(listener, dest);
        ASSERT_TRUE(connection);
        const Endpoint peer = connection->peer(), local = connection->local();
        const auto rows = tcp_rows();
        ASSERT_TRUE(rows);
        const auto client_row = live_row(*rows, peer, local), server_row = live_row(*rows, local, peer);
        ASSERT_TRUE(client_row && server_row);
        WindowsLocalUsers users;
        auto user = users.loopback_user(peer, local);
        if (client_row->pid == 0 || server_row->pid == 0) {
            EXPECT_FALSE(user) << "nobody known is behind it";
        } else {
            EXPECT_EQ(client_row->pid, GetCurrentProcessId());
            EXPECT_EQ(server_row->pid, GetCurrentProcessId());
            ASSERT_TRUE(user);
            EXPECT_EQ(as_windows(user).pid(), GetCurrentProcessId());
            EXPECT_TRUE(as_windows(user).name().ends_with("\\" + own_account())) << as_windows(user).name();
        }

        struct Refused {
            const char* what;
            Endpoint client, server;
        } refused[] = {
            {"another client port", {peer.ip, static_cast<uint16_t>(peer.port ^ 1)}, local},
            {"another server port", peer, {local.ip, static_cast<uint16_t>(local.port ^ 1)}},
            {"the client's end twice", peer, peer},
            {"another address", {dest == "::1" ? "127.0.0.1" : "::1", peer.port}, local},
        };
        for (const Refused& r : refused) {
            SCOPED_TRACE(r.what);
            EXPECT_EQ(connection_process(*rows, r.client, r.server, GetCurrentProcessId()), std::nullopt);
        }

        connection->client.close();
        connection->accepted.socket.close();
        EXPECT_TRUE(test::wait_until([&] { return !users.loopback_user(peer, local); }, 10s));
    }
}

// The user of this process, from its own token: its account, an administrator under Wine.
TEST(WindowsLocalUsers, TheUserOfThisProcess) {
    const auto user = WindowsLocalUser::of_process(GetCurrentProcess(), GetCurrentProcessId());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->pid(), GetCurrentProcessId());
    EXPECT_TRUE(user->sid().starts_with("S-1-5-")) << user->sid();
    EXPECT_TRUE(user->name().ends_with("\\" + own_account())) << user->name();
    EXPECT_TRUE(user->is_admin()) << "Wine runs every process as an administrator";
}

// Started by AChildsConnectionLeadsToTheChild: connects to the port it is given, tells its
// process number over the connection and holds it until the other end closes.
TEST(WindowsLocalUsers, ChildConnects) {
    const char* port = std::getenv(CONNECT_ENV);
    if (!port) GTEST_SKIP() << "started by WindowsLocalUsers.AChildsConnectionLeadsToTheChild";
    Socket s = connect_tcp("127.0.0.1", static_cast<uint16_t>(std::stoi(port)), 10s);
    s.send_all(std::to_string(GetCurrentProcessId()) + "\n");
    s.set_recv_timeout(60s);
    char c;
    EXPECT_EQ(s.recv(&c, 1), 0u);
}

// A connection that a child made: the tables name the child as the owner of its client end;
// where the system also names the owner of the service's end (Wine does not), the lookup leads
// to the child. The child's token, taken as the lookup takes it, is the same user's.
TEST(WindowsLocalUsers, AChildsConnectionLeadsToTheChild) {
    if (std::getenv(CONNECT_ENV)) GTEST_SKIP() << "the outer run only";
    Listener listener(0, 5);
    RunOptions options;
    options.timeout = 120s;
    options.env = {{CONNECT_ENV, std::to_string(listener.port())}};
    RunResult child;
    std::jthread runner([&] {
        try {
            child = native_processes().run({self().executable_path(), "--gtest_filter=WindowsLocalUsers.ChildConnects"},
                                           options);
        } catch (const std::exception& e) {
            child.exit_code = 255;
            child.err = e.what();
        }
    });
    {
        // Closed before the runner is joined: the child waits for that.
        auto accepted = listener.accept(60s);
        ASSERT_TRUE(accepted);
        std::string said;
        accepted->socket.set_recv_timeout(30s);
        for (char c; !said.ends_with('\n') && accepted->socket.recv(&c, 1) == 1;)
            said += c;
        const uint32_t child_pid = static_cast<uint32_t>(std::stoul(said));
        EXPECT_NE(child_pid, GetCurrentProcessId());

        const Endpoint peer{accepted->peer_ip, accepted->peer_port}, local{accepted->local_ip, accepted->local_port};
        // Wine names the owner of a socket only while the process holds it for a call: the
        // child soon waits in its receive.
        std::optional<TcpRow> client_row;
        EXPECT_TRUE(test::wait_until(
            [&] {
                const auto rows = tcp_rows();
                client_row = rows ? live_row(*rows, peer, local) : std::nullopt;
                return client_row && client_row->pid != 0;
            },
            10s));
        ASSERT_TRUE(client_row);
        EXPECT_EQ(client_row->pid, child_pid);
        const auto rows = tcp_rows();
        ASSERT_TRUE(rows);
        const auto server_row = live_row(*rows, local, peer);
        ASSERT_TRUE(server_row);
        auto user = WindowsLocalUsers().loopback_user(peer, local);
        if (server_row->pid == 0) {
            EXPECT_FALSE(user) << "nobody known is behind it";
        } else {
            ASSERT_TRUE(user);
            EXPECT_EQ(as_windows(user).pid(), child_pid);
            EXPECT_TRUE(as_windows(user).name().ends_with("\\" + own_account())) << as_windows(user).name();
        }

        const WinHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child_pid));
        ASSERT_TRUE(process.valid());
        const auto by_token = WindowsLocalUser::of_process(process.get(), child_pid);
        ASSERT_TRUE(by_token);
        EXPECT_EQ(by_token->pid(), child_pid);
        EXPECT_TRUE(by_token->name().ends_with("\\" + own_account())) << by_token->name();
        EXPECT_EQ(by_token->sid(), WindowsLocalUser::of_process(GetCurrentProcess(), GetCurrentProcessId())->sid());
        EXPECT_TRUE(by_token->is_admin());
    }
    runner.join();
    EXPECT_EQ(child.exit_code, 0u) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

// What this process's user may do with folders this test made: everything with its own folder,
// nothing with a folder that is not there, a file, or a name that does not end where it leads.
TEST(WindowsLocalUsers, MayUseAndChangeItsOwnFolder) {
    test::TempDir tmp;
    std::filesystem::create_directories(tmp / "Папка");
    test::write_file(tmp / "файл", "x");
    const auto user = WindowsLocalUser::of_process(GetCurrentProcess(), GetCurrentProcessId());
    ASSERT_TRUE(user);
    const std::string folder = paths().final_path(utf8_of(tmp / "Папка"));
    struct Case {
        std::string what, path;
        bool may;
    } cases[] = {
        {"its folder", folder, true},
        {"with a trailing separator", folder + "\\", true},
        {"another letter case", folder.substr(0, folder.size() - std::string("Папка").size()) + "ПАПКА", true},
        {"missing", folder + "\\нет", false},
        {"a file", paths().final_path(utf8_of(tmp / "файл")), false},
        {"not UTF-8", folder + "\xff", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(user->may(c.path, false), c.may);
        EXPECT_EQ(user->may(c.path, true), c.may);
    }
    // A short name leads to the folder too, but it is not the folder's own name.
    wchar_t buf[MAX_PATH] = {};
    const DWORD n = GetShortPathNameW(utf16_of(folder).c_str(), buf, MAX_PATH);
    ASSERT_GT(n, 0u);
    const std::string short_name = utf8_of_utf16(std::wstring_view(buf, n));
    if (short_name == folder) GTEST_SKIP() << "no short names on this volume";
    EXPECT_FALSE(user->may(short_name, false)) << short_name;
}
#else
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
        auto connection = connect_to(listener, dest);
        ASSERT_TRUE(connection);
        const Endpoint peer = connection->peer(), local = connection->local();
        EXPECT_EQ(local.ip, dest == "::1" ? "::1" : "::ffff:127.0.0.1");
        EXPECT_EQ(local.port, listener.port());
        LinuxLocalUsers users;
        auto user = users.loopback_user(peer, local);
        ASSERT_TRUE(user);
        EXPECT_EQ(dynamic_cast<LinuxLocalUser&>(*user).uid(), geteuid());
        EXPECT_EQ(user->is_admin(), geteuid() == 0);

        connection->client.close();
        connection->accepted.socket.close();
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

#endif

}  // namespace
}  // namespace kestrelink::platform
