// The discovery scan over fake adapters, a fake resolver and a fake datagram socket, with a
// test clock that writes every pause into the socket's journal of sends and passes it in no
// time. Panels are HTTP stubs on 127.0.0.2, 127.0.0.3 ...; every request of the scan goes
// through a client that lets only loopback addresses through, so nothing leaves this computer.
#include "net/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "fakes/fake_adapters.h"
#include "fakes/fake_datagrams.h"
#include "fakes/fake_resolver.h"
#include "net/scan_budget.h"
#include "net/scan_fetch.h"
#include "platform/http_client.h"
#include "platform/sockets.h"
#include "support/http_test_server.h"
#include "support/printer_records.h"
#include "support/wait_until.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/ip.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;
using test::FakeAdapters;
using test::FakeDatagrams;
using test::FakeResolver;
using test::HttpTestServer;

constexpr uint32_t ETH = 6;
const auto adapter = FakeAdapters::adapter;

// Real waits of the scan (receive limit, HTTP time-outs) are a quarter of the nominal ones; a
// power of two keeps the steps of the listening time exact.
constexpr double FACTOR = 0.25;

// Steady time stands still but for the scan's own pauses, which pass at once after the fake
// socket's reader has handled everything due so far, and are noted in its journal.
class JournalingClock : public Clock {
public:
    // Keeps only a reference, so the fake socket must be created before the clock and destroyed
    // after it.
    explicit JournalingClock(FakeDatagrams& net) : net_(net) {}

    // Start plus offset, read under the lock because the scan's threads ask for the time while
    // another thread moves it.
    std::chrono::steady_clock::time_point steady_now() const override {
        std::lock_guard hold(mu_);
        return base_ + offset_;
    }
    // Multiplies the count of nanoseconds and drops any fraction: 4 s becomes 1 s, 100 ms becomes
    // 25 ms.
    std::chrono::nanoseconds scaled(std::chrono::nanoseconds d) const override {
        return std::chrono::nanoseconds(static_cast<long long>(static_cast<double>(d.count()) * FACTOR));
    }
    // The order matters: the reader catches up first, the pause is noted next and time moves last.
    // If time moved first, the listening could be over before a reply already due was handled. The
    // journal gets the nominal length while the clock moves by the scaled one, so "pause 400ms"
    // passes 100 ms.
    void sleep(std::chrono::nanoseconds d) const override {
        // A reader that does not become idle is not fatal here; the mark added to the journal line
        // makes the comparison in the test fail visibly.
        const bool idle = net_.wait_idle();
        net_.note("pause " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + "ms" +
                  (idle ? "" : " (reader busy)"));
        advance(scaled(d));
    }
    // Takes a duration that is already scaled. Apart from the pauses, the test with the silent
    // panel calls it directly to get past a wait.
    void advance(std::chrono::nanoseconds d) const {
        std::lock_guard hold(mu_);
        offset_ += d;
    }

private:
    FakeDatagrams& net_;
    // Read once, so real time passing during a test never shows in steady_now().
    const std::chrono::steady_clock::time_point base_ = std::chrono::steady_clock::now();
    mutable std::mutex mu_;
    // Mutable, like the lock, because the clock's interface is const and sleep() still has to move
    // the time.
    mutable std::chrono::nanoseconds offset_{0};
};

// The program's HTTP client for loopback addresses only; every request is recorded.
class LoopbackOnlyHttp : public HttpClient {
public:
    // Construction alone makes this the client the scan uses; no test passes it along.
    LoopbackOnlyHttp() { platform::set_http_client(this); }
    // Installs null and not the client that was there before, so after a case's own instance has
    // ended the fixture's http_ is no longer installed. A case that checks requests therefore
    // makes its own.
    ~LoopbackOnlyHttp() override { platform::set_http_client(nullptr); }

    HttpReply get(const HttpRequest& request) override {
        // The real client does the sending, so time-outs, size limits and redirects are those of
        // the program and not of a fake.
        return on_loopback(request, [&] { return native_http_client().get(request); });
    }
    HttpReply get_to(const HttpRequest& request, const BodySink& sink) override {
        return on_loopback(request, [&] { return native_http_client().get_to(request, sink); });
    }
    // The scan is not expected to use this call or the next; a scan that did would get an
    // exception instead of a connection.
    HttpReply get_to_file(const HttpRequest&, const std::string&) override { throw RuntimeError("не нужен"); }
    HttpReply post(const HttpRequest&, std::string_view) override { throw RuntimeError("не нужен"); }

    // Returns a copy in order of arrival, so callers can look at it without the lock while late
    // reads still run.
    std::vector<HttpRequest> requests() const {
        std::lock_guard hold(mu_);
        return requests_;
    }
    // The URLs asked for, sorted: the reads run side by side.
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (const auto& r : requests())
            out.push_back(r.url);
        std::sort(out.begin(), out.end());
        return out;
    }
    // In the order in which the requests ended, whether with a reply or with an exception.
    std::vector<std::string> ended() const {
        std::lock_guard hold(mu_);
        return ended_;
    }
    // Waits in real time, not on the test clock, and returns false when the limit passes first.
    bool wait_ended(size_t n, std::chrono::milliseconds limit = 10s) const {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return ended_.size() >= n; });
    }
    // Every other request waits (at most 10 s) until the one for `url` has ended, so that its
    // read comes first however the reads run side by side.
    void put_first(const std::string& url) {
        // Has to be called before the scan starts, since requests that are already past the gate
        // are not held back. An empty text, the initial state, means no order is imposed.
        std::lock_guard hold(mu_);
        first_ = url;
    }

private:
    // Every request takes the same path: it is recorded, its end is guarded, its address is
    // checked, it waits its turn and only then is sent.
    template <class F>
    HttpReply on_loopback(const HttpRequest& request, F send) {
        {
            // The lock covers just this step. Held any longer, it would make the parallel reads
            // run one after another.
            std::lock_guard hold(mu_);
            requests_.push_back(request);
        }
        // Notes the end from a destructor, so a request that throws counts as ended too and
        // releases those waiting for it.
        struct Ended {
            LoopbackOnlyHttp& h;
            const std::string& url;
            ~Ended() {
                // Takes the same lock as the code below, which is why that code holds it in inner
                // blocks that are closed before this runs.
                std::lock_guard hold(h.mu_);
                h.ended_.push_back(url);
                h.cv_.notify_all();
            }
        } ended{*this, request.url};
        const std::string rest = request.url.substr(std::string("http://").size());
        const auto ip = parse_ip(rest.substr(0, rest.find(':')));
        // Checked after the recording, so a refused request still appears in requests() and would
        // show up in a comparison of URLs.
        if (!request.url.starts_with("http://") || !ip || !is_loopback(*ip))
            throw RuntimeError("не на этом компьютере: " + request.url);
        {
            // The favoured request is exempt, otherwise it would wait for itself. The outcome of
            // the wait is ignored: after 10 s the others go ahead, so a missing first request
            // slows a test but cannot hang it.
            std::unique_lock lock(mu_);
            if (!first_.empty() && request.url != first_)
                cv_.wait_for(lock, 10s,
                             [&] { return std::find(ended_.begin(), ended_.end(), first_) != ended_.end(); });
        }
        // Runs with no lock held. The guard above is destroyed only after the reply is complete,
        // so "ended" really means the transfer is over.
        return send();
    }

    // Guards the three members below the condition variable; they are touched by the scan's
    // reading threads and by the test.
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<HttpRequest> requests_;
    std::vector<std::string> ended_;
    std::string first_;
};

// A DiscoveryReply as a service sends it.
std::string reply(const std::string& host, const std::string& id, int panel) {
    // Dumped to text because the fake socket carries raw datagram bytes.
    return json_dump(to_json(test::discovery_reply(host, id, panel)));
}

// A SharedPrintersReply.
Json listing(const Json& host, const std::string& id) {
    // The host is a Json and not a string, so that a case can serve a host which is no text, such
    // as 5.
    return Json{{"host", host},
                {"host_id", id},
                {"version", "1.3.4"},
                {"printers", Json::array({Json{{"name", "Кухня"}, {"port", 9100}}})},
                {"folders", Json::array()}};
}

// The entry of a computer read from its panel.
Json entry(const Json& host, const std::string& id, const std::string& ip, int panel) {
    // What the scan is expected to make of a listing: the panel's own object kept whole, plus the
    // address and port it was read from.
    Json e = listing(host, id);
    e["ip"] = ip;
    e["panel"] = panel;
    return e;
}

// Carries no host_id, version or folders, because nothing was read from the panel. The host can be
// null when the reply said so.
Json failed(const std::string& ip, int panel, const Json& host) {
    return Json{{"ip", ip},
                {"panel", panel},
                {"host", host},
                {"error", "отозвался, но панель недоступна"},
                {"printers", Json::array()}};
}

// The same path that run() gives its stubs, so stub, request and expectation agree.
std::string url(const std::string& ip, int port) {
    return "http://" + ip + ":" + std::to_string(port) + "/api/printers";
}

// One panel to be served during a run. The reply is complete with status and headers, so a stub
// can also play a failing or redirecting panel.
struct Stub {
    std::string ip;
    int port;
    HttpTestServer::Reply reply;
};

// The ordinary case: a default reply whose body is a well-formed listing.
Stub serving(const std::string& ip, int port, const Json& host, const std::string& id) {
    return {ip, port, {.body = json_dump(listing(host, id))}};
}

class ScanTest : public ::testing::Test {
protected:
    // The clock is a member and so already exists here; the scan finds it through the global
    // setting.
    void SetUp() override { set_clock(&clock_); }
    // Runs before the members are destroyed, so the global setting never refers to a clock that is
    // gone.
    void TearDown() override { set_clock(nullptr); }

    // Runs one scan with the stubs up; the progress texts land in progress_.
    Json run(const std::string& extra, double wait, const std::vector<Stub>& stubs = {}) {
        // The stubs live until this function returns, which is after the scan has its result. An
        // address without a stub simply has nobody listening.
        std::vector<std::unique_ptr<HttpTestServer>> servers;
        for (const Stub& s : stubs) {
            servers.push_back(std::make_unique<HttpTestServer>(s.ip, static_cast<uint16_t>(s.port)));
            servers.back()->set("/api/printers", s.reply);
        }
        // Remembered because the callback promises to run on the thread that called scan(); this
        // is also why progress_ needs no lock.
        const auto caller = std::this_thread::get_id();
        return scan(
            extra,
            [this, caller](const std::string& text) {
                EXPECT_EQ(std::this_thread::get_id(), caller) << "progress off the scanning thread";
                progress_.push_back(text);
            },
            wait, ports_);
    }

    // Leaves out the pauses, for tests that care about the addresses and count positions among
    // them.
    std::vector<std::string> sends_only() const {
        std::vector<std::string> out;
        for (const auto& s : net_.sends())
            out.push_back(s.ip + ":" + std::to_string(s.port));
        return out;
    }

    // Empty unless a test fills it, so by default there is no own network and just the typed text
    // is planned.
    FakeAdapters adapters_;
    // The only name known here; it leads to a loopback address, so a read of it passes the HTTP
    // client's check.
    FakeResolver resolver_{{{"drucker.lan", "127.0.0.30"}}};
    // Declared before the clock, which refers to it: members are built in this order and destroyed
    // in reverse.
    FakeDatagrams net_;
    JournalingClock clock_{net_};
    LoopbackOnlyHttp http_;
    // Two ports held on 127.0.0.1, so no other program listens on them on any address: the
    // stubs of other "computers" take them on their own addresses.
    HttpTestServer anchor_p_, anchor_q_;
    // Initialised from the servers above, so these constants must stay below them. P serves as the
    // default panel port, and Q is a second one that only a reply can name.
    const int P = anchor_p_.port();
    const int Q = anchor_q_.port();
    // The scan takes its ports as a parameter, so the tests need neither the usual panel port nor
    // a free one agreed on beforehand.
    const ScanPorts ports_{.discovery = 9199, .panel = P};
    std::vector<std::string> progress_;
};

// One line for each 100-ms step of the listening time: a wait of 2.0 s gives 20 of them.
std::vector<std::string> pauses(size_t n, const std::string& what = "pause 100ms") {
    return std::vector<std::string>(n, what);
}

// prefix + lo ... prefix + hi as sends to 9199, without `skip`, with a 3-ms pause after each
// address of `pause_after`.
std::vector<std::string> host_sends(const std::string& prefix, int lo, int hi, int skip = -1,
                                    const std::vector<int>& pause_after = {}) {
    // The default skip of -1 matches no address, so every one from lo to hi is sent to.
    std::vector<std::string> out;
    for (int x = lo; x <= hi; ++x) {
        // Leaves before the pause check as well: a skipped address gets neither a send nor a
        // pause, even if it is named in pause_after.
        if (x == skip) continue;
        out.push_back(prefix + std::to_string(x) + ":9199");
        if (std::find(pause_after.begin(), pause_after.end(), x) != pause_after.end()) out.push_back("pause 3ms");
    }
    return out;
}

// Keeps the parts in the order given, so an expected journal reads like the course of the scan.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(ScanTest, SendsAndPausesInOrder) {
    struct Case {
        const char* what;
        std::vector<platform::Adapter> adapters;
        std::string extra;
        double wait;
        std::set<std::string> refused;  // sends to these fail
        // Sends and pauses in one list, because their order relative to each other is what is
        // tested. A refused send still appears.
        std::vector<std::string> journal;
        std::vector<std::string> progress;
    };
    // Positions start at 0 and a pause follows every 64th, so .64 is position 63. The own address
    // keeps its position but gets no send, hence no pause there when it is .64 itself. The first
    // text counts it too: 254 addresses, 253 sends. A wait of 0.25 s needs three steps, because
    // two cover only 0.2 s. In the row of typed networks 2 + 2 + 1 + 2 gives 7 addresses, too few
    // for a pause.
    const std::vector<Case> cases = {
        {"nothing planned: one probe, to 255.255.255.255",
         {},
         "",
         2.0,
         {},
         join({{"255.255.255.255:9199", "pause 400ms"}, pauses(20)}),
         {"Опрашиваю 0 адресов…", "Отозвались: 0. Читаю списки принтеров…"}},
        {"own /24: broadcasts, the hosts with a pause after positions 127 and 191 (63 is the own address)",
         {adapter(2, "Ethernet", "Intel", ETH, {"192.168.1.64/24"})},
         "",
         2.0,
         {},
         join({{"192.168.1.255:9199", "255.255.255.255:9199"},
               host_sends("192.168.1.", 1, 254, 64, {128, 192}),
               {"pause 400ms", "192.168.1.255:9199"},
               pauses(20)}),
         {"Опрашиваю 254 адресов…", "Отозвались: 0. Читаю списки принтеров…"}},
        {"own address elsewhere: the pause after position 63 too",
         {adapter(2, "Ethernet", "Intel", ETH, {"192.168.1.200/24"})},
         "",
         0.25,
         {},
         join({{"192.168.1.255:9199", "255.255.255.255:9199"},
               host_sends("192.168.1.", 1, 254, 200, {64, 128, 192}),
               {"pause 400ms", "192.168.1.255:9199"},
               pauses(3)}),
         {"Опрашиваю 254 адресов…", "Отозвались: 0. Читаю списки принтеров…"}},
        {"/31 both, /30 the middle two, /32 one; overlapping targets probed twice; wait 0",
         {},
         "10.2.0.0/31 10.3.0.0/30 10.4.0.1 10.4.0.0/30",
         0.0,
         {},
         {"255.255.255.255:9199", "10.2.0.0:9199", "10.2.0.1:9199", "10.3.0.1:9199", "10.3.0.2:9199", "10.4.0.1:9199",
          "10.4.0.1:9199", "10.4.0.2:9199", "pause 400ms"},
         // The typed single address is a direct record.
         {"Опрашиваю 7 адресов…", "Отозвались: 1. Читаю списки принтеров…"}},
        {"failed sends are passed over",
         {adapter(2, "Ethernet", "Intel", ETH, {"10.0.0.1/30", "10.5.0.1/30"})},
         "",
         -1.0,
         {"10.0.0.3", "255.255.255.255", "10.0.0.2"},
         {"10.0.0.3:9199", "10.5.0.3:9199", "255.255.255.255:9199", "10.0.0.2:9199", "10.5.0.2:9199", "pause 400ms",
          "10.0.0.3:9199", "10.5.0.3:9199"},
         {"Опрашиваю 4 адресов…", "Отозвались: 0. Читаю списки принтеров…"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new socket for each case starts with an empty journal; creating it is what puts it in
        // the place of the fixture's.
        FakeDatagrams net;
        JournalingClock journaling(net);
        // The clock has to belong to this case's socket, otherwise the pauses would be written
        // into the journal of the fixture's.
        set_clock(&journaling);
        adapters_.adapters = c.adapters;
        net.refuse_sends_to(c.refused);
        // The fixture collects the texts across runs, so they are cleared for each case.
        progress_.clear();
        const Json result = run(c.extra, c.wait);
        EXPECT_EQ(net.journal(), c.journal);
        EXPECT_EQ(progress_, c.progress);
        for (const auto& s : net.sends())
            EXPECT_EQ(s.data, "KESTRELINK-DISCOVER 1");
        // Port 0 lets the system choose a free port, and without the broadcast option a real
        // socket would refuse sends to broadcast addresses. The receive limit lets the reader wake
        // up when nothing arrives.
        const auto options = net.options();
        EXPECT_EQ(options.bound, std::optional<uint16_t>(0));
        EXPECT_TRUE(options.broadcast);
        EXPECT_EQ(options.recv_timeout, std::optional<std::chrono::nanoseconds>(50ms));
        EXPECT_EQ(result["servers"], Json::array());
        // Put back before the local clock goes out of scope, so the global setting does not
        // outlive it.
        set_clock(&clock_);
    }
}

// Compared as text, so the order of the keys is fixed along with the empty lists: a caller finds
// every key even when there is nothing to show.
TEST_F(ScanTest, NothingPlannedGivesAnEmptyResult) {
    const Json result = run("", 0.0);
    EXPECT_EQ(json_dump(result),
              R"({"servers": [], "plan": {"targets": [], "broadcasts": [], "own": [], "notes": []}})");
}

// The limit counts addresses, not networks: 32 networks of 254 make 8128, which leaves 64 for the
// 33rd.
TEST_F(ScanTest, FortyNetworksAreCutAfterTheThirtyThirdAt8192Addresses) {
    std::string extra;
    for (int n = 1; n <= 40; ++n)
        extra += "10.1." + std::to_string(n) + ".0/24 ";
    const Json result = run(extra, 0.0);

    EXPECT_EQ(progress_.at(0), "Опрашиваю 8192 адресов…");
    const auto sends = sends_only();
    ASSERT_EQ(sends.size(), 1u + 8192u);
    EXPECT_EQ(sends[1], "10.1.1.1:9199");
    // Index 0 is the broadcast, so the last host of the 32nd network sits at 32 * 254 = 8128.
    EXPECT_EQ(sends[32 * 254], "10.1.32.254:9199");
    EXPECT_EQ(sends.back(), "10.1.33.64:9199") << "the last 190 addresses of the 33rd network are dropped";
    // The third group is read from behind "10.1." and stoi stops at the next dot: "33.64:9199"
    // gives 33.
    for (size_t i = 1; i < sends.size(); ++i)
        EXPECT_LE(std::stoi(sends[i].substr(std::string("10.1.").size())), 33) << "networks 34 to 40 are not probed";

    const auto journal = net_.journal();
    // 8192 / 64, the last of them directly after the final address.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "pause 3ms"), 128);
    const auto first_pause = std::find(journal.begin(), journal.end(), "pause 3ms");
    // Guards the step back to the preceding entry on the next line.
    ASSERT_NE(first_pause, journal.begin());
    EXPECT_EQ(*(first_pause - 1), "10.1.1.64:9199");
    EXPECT_EQ(journal.at(journal.size() - 2), "pause 3ms") << "after position 8191";
    EXPECT_EQ(journal.back(), "pause 400ms");

    // All 40 networks are in the plan; the note of the cut comes last.
    EXPECT_EQ(result["plan"]["targets"].size(), 40u);
    EXPECT_EQ(result["plan"]["notes"], Json::array({"больше 8192 адресов — остальное пропущено"}));
}

// The counterpart of the test before: reaching the limit adds no note, only going past it does.
TEST_F(ScanTest, ExactlyTheLimitIsNotCut) {
    // 32 networks of 254 and one /26 of 62 and two single addresses: 8192 exactly.
    std::string extra;
    for (int n = 1; n <= 32; ++n)
        extra += "10.1." + std::to_string(n) + ".0/24 ";
    // The /26 gives the hosts .1 to .62, and the /31 gives both of its addresses.
    extra += "10.1.33.0/26 10.1.34.0/31";
    const Json result = run(extra, 0.0);
    EXPECT_EQ(progress_.at(0), "Опрашиваю 8192 адресов…");
    // The very last planned address is probed, so nothing was dropped at the end.
    EXPECT_EQ(sends_only().back(), "10.1.34.1:9199");
    EXPECT_EQ(result["plan"]["notes"], Json::array());
}

// Runs whole scans and checks four things together: the list, its order, the number of computers
// counted and the exact panels asked. The URLs matter as much as the list, since they show that a
// computer was left out without being asked, or asked and then merged.
TEST_F(ScanTest, WhoIsListedAndHow) {
    struct Case {
        const char* what;
        std::string extra;
        std::vector<FakeDatagrams::Scripted> replies;
        std::vector<Stub> stubs;
        // In the expected order of the result, which is part of the check.
        std::vector<Json> servers;
        size_t answered;                // the count of the second progress text
        // Sorted as text, so the address ending in .30 stands before the one ending in .4.
        std::vector<std::string> urls;  // sorted
        std::vector<int> receive_errors = {};
    };
    // Every reply comes from the discovery port, as if a service answered from the port that was
    // probed.
    const auto from = [](const std::string& ip, std::string data, size_t after = 0) {
        return FakeDatagrams::Scripted{std::move(data), ip, 9199, after};
    };
    const HttpTestServer::Reply broken{.status = 500, .body = "ошибка"};
    // Given to the adapter below as the computer's own address, which the scan must neither read
    // nor list.
    const std::string own = "10.9.9.9";

    const std::vector<Case> cases = {
        {"typed address that answers: read at the port of its reply",
         "127.0.0.2",
         {from("127.0.0.2", reply("alpha", "A", Q))},
         {serving("127.0.0.2", Q, "alpha", "A"), serving("127.0.0.2", P, "не тот", "X")},
         {entry("alpha", "A", "127.0.0.2", Q)},
         1,
         {url("127.0.0.2", Q)}},
        {"typed address that does not answer: read at the default port",
         "127.0.0.3",
         {},
         {serving("127.0.0.3", P, "beta", "B")},
         {entry("beta", "B", "127.0.0.3", P)},
         1,
         {url("127.0.0.3", P)}},
        {"typed silent addresses whose panels fail are absent; a name counts as typed",
         "127.0.0.4 drucker.lan",
         {},
         {{"127.0.0.4", P, broken}},
         {},
         2,
         {url("127.0.0.30", P), url("127.0.0.4", P)}},
        {"typed own address: no record, no request; an own reply is ignored",
         own,
         {from(own, reply("сам", "SELF", P))},
         {},
         {},
         0,
         {}},
        {"typed range: every silent address a direct record",
         "127.0.0.20-23",
         {from("127.0.0.21", reply("r21", "R21", Q))},
         {serving("127.0.0.20", P, "r20", "R20"), serving("127.0.0.21", Q, "r21", "R21"), {"127.0.0.22", P, broken}},
         {entry("r20", "R20", "127.0.0.20", P), entry("r21", "R21", "127.0.0.21", Q)},
         4,
         {url("127.0.0.20", P), url("127.0.0.21", Q), url("127.0.0.22", P), url("127.0.0.23", P)}},
        {"kl must be the number 1",
         "",
         {from("127.0.0.2", R"({"kl": "1", "host": "text", "panel": 1})"),
          from("127.0.0.3", R"({"kl": true, "host": "bool", "panel": 1})"),
          from("127.0.0.4", R"({"kl": 2, "panel": 1})"), from("127.0.0.5", R"({"host": "none", "panel": 1})"),
          from("127.0.0.6", R"([{"kl": 1}])"), from("127.0.0.7", "не JSON"),
          from("127.0.0.8", "{\"kl\": 1, \"host\": \"\xff\"}"), from("127.0.0.9", "\xEF\xBB\xBF{\"kl\": 1}"),
          from("127.0.0.10", R"({"kl": 1.0, "host": "real", "host_id": "R", "panel": )" + std::to_string(P) + "}")},
         {serving("127.0.0.10", P, "real", "R")},
         {entry("real", "R", "127.0.0.10", P)},
         1,
         {url("127.0.0.10", P)}},
        {"two replies from one address: the first wins",
         "",
         {from("127.0.0.2", reply("first", "F", P)), from("127.0.0.2", reply("second", "S", Q))},
         {serving("127.0.0.2", P, "first", "F"), serving("127.0.0.2", Q, "second", "S")},
         {entry("first", "F", "127.0.0.2", P)},
         1,
         {url("127.0.0.2", P)}},
        {"one computer at two addresses: the address that answered first",
         "",
         {from("127.0.0.3", reply("alpha", "A", P)), from("127.0.0.2", reply("alpha", "A", P), 1)},
         {serving("127.0.0.2", P, "alpha", "A"), serving("127.0.0.3", P, "alpha", "A")},
         {entry("alpha", "A", "127.0.0.3", P)},
         2,
         {url("127.0.0.2", P), url("127.0.0.3", P)}},
        {"one computer at two addresses, the first unreadable: an error entry and a full one",
         "",
         {from("127.0.0.2", reply("alpha", "A", P)), from("127.0.0.3", reply("alpha", "A", P))},
         {{"127.0.0.2", P, broken}, serving("127.0.0.3", P, "alpha", "A")},
         {failed("127.0.0.2", P, "alpha"), entry("alpha", "A", "127.0.0.3", P)},
         2,
         {url("127.0.0.2", P), url("127.0.0.3", P)}},
        {"namesakes: both, in the order of their replies",
         "",
         {from("127.0.0.3", reply("alpha", "A2", P)), from("127.0.0.2", reply("alpha", "A1", P))},
         {serving("127.0.0.2", P, "alpha", "A1"), serving("127.0.0.3", P, "alpha", "A2")},
         {entry("alpha", "A2", "127.0.0.3", P), entry("alpha", "A1", "127.0.0.2", P)},
         2,
         {url("127.0.0.2", P), url("127.0.0.3", P)}},
        {"sorted by host as code points; a missing or non-text host as the empty text",
         "",
         {from("127.0.0.2", reply("alpha", "A", P)), from("127.0.0.3", reply("Бухгалтерия", "B", P)),
          from("127.0.0.4", reply("Zeta", "Z", P)), from("127.0.0.5", reply("", "N", P)),
          from("127.0.0.6", reply("x", "M", P))},
         {serving("127.0.0.2", P, "alpha", "A"),
          serving("127.0.0.3", P, "Бухгалтерия", "B"),
          serving("127.0.0.4", P, "Zeta", "Z"),
          serving("127.0.0.5", P, 5, "N"),
          {"127.0.0.6", P, {.body = R"({"host_id": "M", "printers": []})"}}},
         {entry(5, "N", "127.0.0.5", P),
          Json{{"host_id", "M"}, {"printers", Json::array()}, {"ip", "127.0.0.6"}, {"panel", P}},
          entry("Zeta", "Z", "127.0.0.4", P), entry("alpha", "A", "127.0.0.2", P),
          entry("Бухгалтерия", "B", "127.0.0.3", P)},
         5,
         {url("127.0.0.2", P), url("127.0.0.3", P), url("127.0.0.4", P), url("127.0.0.5", P), url("127.0.0.6", P)}},
        {"merged by a truthy host_id only, compared as JSON",
         "",
         {from("127.0.0.2", reply("a", "", P)), from("127.0.0.3", reply("a", "", P)),
          from("127.0.0.4", reply("b", "", P)), from("127.0.0.5", reply("b", "", P))},
         {{"127.0.0.2", P, {.body = R"({"host": "a", "host_id": ""})"}},
          {"127.0.0.3", P, {.body = R"({"host": "a", "host_id": 0})"}},
          {"127.0.0.4", P, {.body = R"({"host": "b", "host_id": 7})"}},
          {"127.0.0.5", P, {.body = R"({"host": "b", "host_id": "7"})"}}},
         {Json{{"host", "a"}, {"host_id", ""}, {"ip", "127.0.0.2"}, {"panel", P}},
          Json{{"host", "a"}, {"host_id", 0}, {"ip", "127.0.0.3"}, {"panel", P}},
          Json{{"host", "b"}, {"host_id", 7}, {"ip", "127.0.0.4"}, {"panel", P}},
          Json{{"host", "b"}, {"host_id", "7"}, {"ip", "127.0.0.5"}, {"panel", P}}},
         4,
         {url("127.0.0.2", P), url("127.0.0.3", P), url("127.0.0.4", P), url("127.0.0.5", P)}},
        {"the port of a reply: missing, 0, empty or null is the default; text and reals as whole numbers; "
         "anything else no entry",
         "",
         {from("127.0.0.2", R"({"kl": 1, "host": "a"})"), from("127.0.0.3", R"({"kl": 1, "host": "b", "panel": 0})"),
          from("127.0.0.4", R"({"kl": 1, "host": "c", "panel": ""})"),
          from("127.0.0.5", R"({"kl": 1, "host": "d", "panel": null})"),
          from("127.0.0.6", R"({"kl": 1, "host": "e", "panel": "x"})"),
          from("127.0.0.7", R"({"kl": 1, "host": "f", "panel": " )" + std::to_string(Q) + R"( "})"),
          from("127.0.0.8", R"({"kl": 1, "host": "g", "panel": )" + std::to_string(Q) + ".9}")},
         {serving("127.0.0.2", P, "a", "A"), serving("127.0.0.3", P, "b", "B"), serving("127.0.0.4", P, "c", "C"),
          serving("127.0.0.5", P, "d", "D"), serving("127.0.0.6", P, "e", "E"), serving("127.0.0.7", Q, "f", "F"),
          serving("127.0.0.8", Q, "g", "G")},
         {entry("a", "A", "127.0.0.2", P), entry("b", "B", "127.0.0.3", P), entry("c", "C", "127.0.0.4", P),
          entry("d", "D", "127.0.0.5", P), entry("f", "F", "127.0.0.7", Q), entry("g", "G", "127.0.0.8", Q)},
         7,
         {url("127.0.0.2", P), url("127.0.0.3", P), url("127.0.0.4", P), url("127.0.0.5", P), url("127.0.0.7", Q),
          url("127.0.0.8", Q)}},
        {"unreadable panels: an error entry with the host of the reply (the address when it has none); "
         "JSON that is no object: nothing",
         "",
         {from("127.0.0.2", R"({"kl": 1, "host": "list"})"), from("127.0.0.3", R"({"kl": 1, "host": "text"})"),
          from("127.0.0.4", R"({"kl": 1})"), from("127.0.0.5", R"({"kl": 1, "host": null})"),
          from("127.0.0.6", R"({"kl": 1, "host": "moved"})"), from("127.0.0.7", R"({"kl": 1, "host": "huge"})"),
          from("127.0.0.8", R"({"kl": 1, "host": "bytes"})")},
         {{"127.0.0.2", P, {.body = "[]"}},
          {"127.0.0.3", P, {.body = "<html>Доступ запрещён</html>"}},
          {"127.0.0.4", P, {.status = 404, .body = "{}"}},
          {"127.0.0.5", P, {.status = 403, .body = "{}"}},
          {"127.0.0.6", P, {.status = 302, .body = "", .headers = {{"Location", url("127.0.0.9", P)}}}},
          {"127.0.0.7", P, {.body = R"({"host": ")" + std::string(4 * 1024 * 1024, 'x') + "\"}"}},
          {"127.0.0.8", P, {.body = "{\"host\": \"\xff\"}"}},
          serving("127.0.0.9", P, "target", "T")},
         {failed("127.0.0.5", P, nullptr), failed("127.0.0.4", P, "127.0.0.4"), failed("127.0.0.8", P, "bytes"),
          failed("127.0.0.7", P, "huge"), failed("127.0.0.6", P, "moved"), failed("127.0.0.3", P, "text")},
         7,
         {url("127.0.0.2", P), url("127.0.0.3", P), url("127.0.0.4", P), url("127.0.0.5", P), url("127.0.0.6", P),
          url("127.0.0.7", P), url("127.0.0.8", P)}},
        {"a datagram past 4096 bytes is dropped and the next one counts; 4096 bytes still count",
         "",
         {from("127.0.0.2", R"({"kl": 1, "panel": )" + std::to_string(P) + "}" + std::string(5000, ' ')),
          from("127.0.0.3", reply("next", "N", P)),
          from("127.0.0.4",
               [&] {
                   // Padded with spaces, which JSON allows after the value, to exactly 4096 bytes.
                   // The reply itself must be shorter than that, or the subtraction would wrap
                   // around.
                   std::string d = reply("full", "F", P);
                   return d + std::string(4096 - d.size(), ' ');
               }())},
         {serving("127.0.0.2", P, "too long", "L"), serving("127.0.0.3", P, "next", "N"),
          serving("127.0.0.4", P, "full", "F")},
         {entry("full", "F", "127.0.0.4", P), entry("next", "N", "127.0.0.3", P)},
         2,
         {url("127.0.0.3", P), url("127.0.0.4", P)}},
        {"refusal reports of earlier probes: receiving goes on",
         "",
         {from("127.0.0.2", reply("after", "A", P))},
         {serving("127.0.0.2", P, "after", "A")},
         {entry("after", "A", "127.0.0.2", P)},
         1,
         {url("127.0.0.2", P)},
         {ECONNREFUSED, ECONNRESET, ECONNREFUSED}},
        {"any other receive failure ends the receiver; the scan finishes with what it has",
         "127.0.0.3",
         {from("127.0.0.2", reply("lost", "L", P))},
         {serving("127.0.0.2", P, "lost", "L"), serving("127.0.0.3", P, "direct", "D")},
         {entry("direct", "D", "127.0.0.3", P)},
         1,
         {url("127.0.0.3", P)},
         {EIO}},
    };
    // Set once for all cases: a /30 brings few probes along, and its network contains none of the
    // loopback addresses that answer.
    adapters_.adapters = {adapter(2, "Ethernet", "Intel", ETH, {own + "/30"})};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDatagrams net;
        JournalingClock journaling(net);
        set_clock(&journaling);
        // Made anew so that the URLs of one case do not mix with those of the next.
        LoopbackOnlyHttp http;
        // Failures and replies are both set up before the run, because the receiver may start
        // reading as soon as the scan opens its socket.
        net.fail_receives(c.receive_errors);
        for (const auto& r : c.replies)
            net.script(r);
        progress_.clear();
        const Json result = run(c.extra, 0.5, c.stubs);
        // Turned into a JSON array, so the order counts as well; the dump shows the actual list
        // when it differs.
        EXPECT_EQ(result["servers"], Json(c.servers)) << json_dump(result["servers"], {.indent = 1});
        // The typed form must lose nothing, including entries with unusual hosts, ids or missing
        // keys.
        EXPECT_EQ(to_json(result.get<ScanResult>()), result);
        // Uses at() so that a missing second text raises an error instead of reading past the end.
        EXPECT_EQ(progress_.at(1), "Отозвались: " + std::to_string(c.answered) + ". Читаю списки принтеров…");
        EXPECT_EQ(http.urls(), c.urls);
        set_clock(&clock_);
    }
}

// Looks at the request itself, because a panel that behaves well would not reveal a missing limit.
TEST_F(ScanTest, PanelsAreReadWithBoundsAndWithoutRedirects) {
    net_.script({reply("alpha", "A", P), "127.0.0.2"});
    // Even with a wait of 0 the reply is taken in, since the 400-ms pause after the probes lets
    // the reader finish first.
    run("", 0.0, {serving("127.0.0.2", P, "alpha", "A")});
    const auto requests = http_.requests();
    // Guards the accesses to the first request below.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, url("127.0.0.2", P));
    EXPECT_TRUE(requests[0].headers.empty());
    EXPECT_EQ(requests[0].timeout, 1s) << "4 s, scaled";
    EXPECT_EQ(requests[0].deadline, 7500ms) << "30 s, scaled";
    EXPECT_EQ(requests[0].max_size, 1024u * 1024);
    // A redirect could lead the scan to an address that never answered, so the reply must be taken
    // as it is.
    EXPECT_FALSE(requests[0].follow_redirects);
}

// A listing of `printers` whose names and drivers are `letters` Cyrillic letters long.
Json long_listing(const std::string& id, int printers, size_t letters) {
    // The number appended to each name keeps the printers distinct; the driver text is the same
    // for all of them. Each letter takes two bytes in UTF-8, so 100 letters make 200 bytes in each
    // of the three long texts.
    Json list = Json::array();
    std::string name;
    for (size_t i = 0; i < letters; ++i)
        name += "ы";
    for (int i = 0; i < printers; ++i)
        list.push_back({{"name", name + std::to_string(i)},
                        {"system_name", name + std::to_string(i)},
                        {"driver", name},
                        {"port", 9100 + i},
                        {"status", "готов"},
                        {"kind", "office"},
                        {"driver_shared", false}});
    return Json{{"host", id}, {"host_id", id}, {"version", "1.3.4"}, {"printers", list}, {"folders", Json::array()}};
}

// Twenty-four computers answer at once with more than a scan may hold. Each is listed: whole
// while its answer fits its own bounds and what the scan's budget has left, else as the error
// entry; a real list of four hundred long names always fits its own bounds. The budget is first
// come, first served, so the real list is read first: how fast each answer comes is no matter.
TEST_F(ScanTest, AnswersPastTheirBoundsOrTheBudgetBecomeErrorEntries) {
    // Valid JSON in spite of its size: the loop adds "{}, " and the last "{}" closes the list
    // without a comma. An error entry therefore comes from the size and not from the syntax.
    std::string four_mib = R"({"host": "h", "printers": [)";
    while (four_mib.size() < 4 * 1024 * 1024)
        four_mib += "{}, ";
    four_mib += "{}]}";
    // Inside the bounds of one answer (80 KB read, a tree of 3.8 MB), not of twenty-four.
    std::string dear = R"({"host": "h", "printers": [0)";
    // Starts at 1 because the first 0 is already written, which makes 40000 elements. Short text
    // but many nodes: this one is costly once parsed, not in transit.
    for (int i = 1; i < 40000; ++i)
        dear += ",0";
    dear += "]}";
    const std::string real = json_dump(long_listing("real", 400, 100));
    // Checks the test's own premise: the real list stays far inside both bounds, in bytes and in
    // parsed cost, so any error entry for it would be wrong.
    ASSERT_LT(real.size(), MAX_PANEL_ANSWER / 3);
    ASSERT_LT(json_cost(json_parse(real)), MAX_ANSWER_COST / 3);

    struct Case {
        const char* what;
        std::string body;
        // An upper limit and not an exact count, since the reads run side by side and which of
        // them still finds room is open.
        size_t most_whole;  // of the hostile answers
    };
    const Case cases[] = {
        {"answers of 4 MiB", four_mib, 0},
        {"answers that each fit, but not all together", dear, SCAN_BUDGET / json_cost(json_parse(dear))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDatagrams net;
        JournalingClock journaling(net);
        set_clock(&journaling);
        std::vector<Stub> stubs;
        LoopbackOnlyHttp http;
        // Set before the run, as the real list belongs to the last computer in the loop below and
        // could otherwise find the budget used up.
        http.put_first(url("127.0.0.25", P));
        // From 2 to 25 makes 24 computers: 23 with the large body and the last with the real list.
        for (int i = 2; i <= 25; ++i) {
            const std::string ip = "127.0.0." + std::to_string(i);
            const std::string id = i == 25 ? "real" : "hostile-" + std::to_string(i);
            // The reply's host is unique, so error entries can be told apart. The large bodies
            // name no host_id, so whole answers are not merged although they all say "h".
            net.script({reply(id, id, P), ip});
            stubs.push_back({ip, P, {.body = i == 25 ? real : c.body}});
        }
        const Json result = run("", 0.0, stubs);
        const Json& listed = result["servers"];
        // Nobody may vanish: an answer that does not fit still leaves an entry. The dump is cut,
        // as it could run to megabytes.
        ASSERT_EQ(listed.size(), 24u) << json_dump(listed).substr(0, 2000);
        size_t whole = 0, errors = 0;
        for (const Json& e : listed) {
            SCOPED_TRACE(json_dump(e["host"]));
            if (e["host"] == "real") {
                EXPECT_EQ(e["printers"].size(), 400u);
                EXPECT_FALSE(e.contains("error"));
            } else if (e.contains("error")) {
                // The complete error entry is compared, so no remains of a rejected answer may
                // stay in it.
                EXPECT_EQ(e, failed(json_text(e["ip"]), P, e["host"]));
                ++errors;
            } else {
                // All or nothing: an entry without an error has every one of its elements, never a
                // shortened list.
                EXPECT_EQ(e["printers"].size(), 40000u);
                ++whole;
            }
        }
        // For the 4-MiB answers the limit is 0, so each of them must have become an error entry.
        EXPECT_LE(whole, c.most_whole);
        // Each of these answers fits the budget alone: at least the first one read is whole.
        if (c.most_whole > 0) {
            EXPECT_GE(whole, 1u);
        }
        // The 24 computers less the real one, so both kinds together account for every large
        // answer.
        EXPECT_EQ(whole + errors, 23u);
        set_clock(&clock_);
    }
}

TEST_F(ScanTest, RepliesFromEverNewAddressesStopAt8192Computers) {
    // Forged replies that name no usable panel port: counted, but nothing is read.
    for (int i = 0; i < 8300; ++i)
        net_.script(
            {R"({"kl": 1, "panel": "x"})", "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)});
    // The typed address does not reply; it would normally join the list as a direct record after
    // the listening.
    const Json result = run("127.0.0.2", 0.0);
    EXPECT_EQ(progress_.at(1), "Отозвались: 8192. Читаю списки принтеров…");
    // The replies are counted, but "x" is no port, so they end without a request and without an
    // error entry.
    EXPECT_EQ(result["servers"], Json::array());
    EXPECT_TRUE(http_.urls().empty()) << "the typed address came too late for the full list";
}

TEST_F(ScanTest, ASocketThatCannotBeOpenedOrBoundFailsTheScanAndSendsNothing) {
    struct Case {
        // An errno value for each step, with 0 for a step that succeeds.
        int open_error;
        int bind_error;
    };
    // Exactly one value of each pair is not 0, which is why their sum below is the expected code.
    for (const Case c : {Case{EMFILE, 0}, Case{0, EADDRINUSE}}) {
        FakeDatagrams net;
        JournalingClock journaling(net);
        set_clock(&journaling);
        net.fail_open = c.open_error;
        net.fail_bind = c.bind_error;
        try {
            run("127.0.0.2", 1.0);
            // Reached only if the scan returns normally, which would hide the failure from the
            // user as an empty list.
            ADD_FAILURE() << "no error";
        } catch (const OsError& e) {
            EXPECT_EQ(e.code, c.open_error + c.bind_error);
        }
        EXPECT_TRUE(net.sends().empty());
        // The socket is opened before the first progress text, so a failed start reports nothing
        // but the error.
        EXPECT_TRUE(progress_.empty());
        // Also covers the failed bind, where a socket was already open and has to be closed on the
        // way out.
        EXPECT_EQ(net.open_sockets(), 0u);
        set_clock(&clock_);
    }
}

// Ownership test: closing a socket while another thread is still receiving on it must not happen,
// so the socket stays with whichever side finishes last.
TEST_F(ScanTest, AReceiveThatOutlivesTheWaitForItKeepsTheSocketOpenUntilItReturns) {
    // Set before the run so that the very first receive is already stuck.
    net_.hold_receives(true);
    run("", 0.0);
    // The scan has given up on its receiver; the socket is the receiver's now.
    EXPECT_EQ(net_.open_sockets(), 1u);
    // Lets the stuck receive return; the receiver can then finish and close the socket itself.
    net_.hold_receives(false);
    // Polled, because the receiver ends on its own thread at a time the test does not control.
    EXPECT_TRUE(test::wait_until([&] { return net_.open_sockets() == 0; }));
    EXPECT_EQ(net_.closed_during_receive(), 0u);
}

// Both ways out of a scan, the normal return and an exception from the callback, must end the
// receiver and close the socket.
TEST_F(ScanTest, SocketIsClosedOnceTheReceiverEndsAlsoWhenTheCallerFails) {
    struct Case {
        const char* what;
        bool progress_throws;
    };
    for (const auto& c : {Case{"a scan to its end", false}, Case{"a progress callback that throws", true}}) {
        SCOPED_TRACE(c.what);
        FakeDatagrams net;
        JournalingClock journaling(net);
        set_clock(&journaling);
        try {
            // Called directly, since run() brings its own callback, which never throws.
            scan(
                "",
                [&](const std::string&) {
                    if (c.progress_throws) throw RuntimeError("окно закрыто");
                },
                0.0, ports_);
            // Reached when the scan returned, which is right only if the callback did not throw;
            // the handler below checks the opposite.
            EXPECT_FALSE(c.progress_throws);
        } catch (const RuntimeError&) {
            EXPECT_TRUE(c.progress_throws);
        }
        // Awaited in real time: the receiver may still be inside its last receive when the scan is
        // already over.
        EXPECT_TRUE(test::wait_until([&] { return net.open_sockets() == 0; }));
        EXPECT_EQ(net.closed_during_receive(), 0u);
        set_clock(&clock_);
    }
}

// A panel that takes the connection and never answers: the reads return without it once its
// wait has passed, and the read ends later on its own, after the reads' caller has let go of
// the state they share; the state goes with that last read (the sanitizers watch its end).
TEST_F(ScanTest, APanelThatNeverAnswersIsLeftBehindAndEndsAfterTheScan) {
    // Port 0 asks the system for a free port, which is then written into the silent computer's
    // reply.
    platform::Listener silent(0, 8);
    HttpTestServer alpha("127.0.0.3", static_cast<uint16_t>(P));
    alpha.set("/api/printers", {.body = json_dump(listing("alpha", "A"))});
    // The form in which the scan hands over what it found: sender address and parsed reply. The
    // silent one is at index 0, alpha at index 1.
    const std::vector<Found> found{{"127.0.0.2", json_parse(reply("silent", "S", silent.port()))},
                                   {"127.0.0.3", json_parse(reply("alpha", "A", P))}};

    // Shared ownership is the point of the test: a read left behind must still have somewhere to
    // put its result.
    auto state = std::make_shared<ScanState>();
    // Written by the thread below and looked at only after join(), so it needs no lock.
    std::optional<std::vector<Json>> result;
    // Needs a thread of its own, because read_panels() blocks until the clock is moved and this
    // thread is the one to move it. Capturing by reference adds no owner of the state.
    std::thread reading([&] { result = read_panels(state, found); });
    // Proves that the silent read is connected before time moves. The connection stays open in
    // this variable, so the client sees no early end.
    const auto accepted = silent.accept(10s);
    ASSERT_TRUE(accepted.has_value());
    // The alpha read is over, its entry kept, before the clock moves past the waits.
    ASSERT_TRUE(test::wait_until([&] {
        // The running reads change the state too, so it is inspected under its own lock.
        std::lock_guard hold(state->mu);
        return state->reads.size() == 2 && state->reads[1].done;
    }));
    // Past the six seconds of the silent panel's wait, though not past its own time-out.
    clock_.advance(clock_.scaled(7s));
    // Returns although the silent read still runs; otherwise the test would stay here until that
    // read's own time-out.
    reading.join();

    ASSERT_TRUE(result.has_value());
    // The panel left behind gets no entry at all, not even one with an error.
    EXPECT_EQ(*result, std::vector<Json>{entry("alpha", "A", "127.0.0.3", P)});
    EXPECT_EQ(http_.ended(), std::vector<std::string>{url("127.0.0.3", P)}) << "the silent panel's read still runs";
    // Watches the state without keeping it alive.
    const std::weak_ptr<ScanState> left = state;
    // Drops the test's own share, so from here on the running read is the only owner.
    state.reset();
    EXPECT_FALSE(left.expired()) << "the running read holds the state";
    // Wine's WinHTTP waits for a reply's head up to the read's deadline (7.5 s) where Windows
    // gives up after one time-out (1 s).
    ASSERT_TRUE(http_.wait_ended(2, 30s));
    // Its last steps: the error entry goes into the state that only it holds now, and the state
    // goes with the read.
    EXPECT_TRUE(test::wait_until([&] { return left.expired(); }));
}

}  // namespace
}  // namespace kestrelink
