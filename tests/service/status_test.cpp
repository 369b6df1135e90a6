// The status snapshot, the printers offered to other computers, the discovery answer over the
// real responder and this computer's addresses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/computer.h"
#include "common/constants.h"
#include "common/printer_settings.h"
#include "fakes/fake_adapters.h"
#include "fakes/memory_feed.h"
#include "net/adapters.h"
#include "net/responder.h"
#include "platform/sockets.h"
#include "platform/udp.h"
#include "service/kestrelink.h"
#include "service/kestrelink_world.h"
#include "service/print_server_world.h"
#include "support/test_signer.h"
#include "util/conversions.h"
#include "util/unicode_regex.h"

namespace kestrelink::test {
namespace {

using namespace std::chrono_literals;

// Returns the keys in the order the object yields them, so a comparison with a written list checks
// the order as well as the set. The expected lists below are not alphabetical, which works only
// while Json keeps insertion order.
std::vector<std::string> keys_of(const Json& obj) {
    std::vector<std::string> keys;
    for (auto& [key, value] : obj.items())
        keys.push_back(key);
    return keys;
}

// Each element must already hold `key` as a string: the element is const, so operator[] cannot add
// a missing one, and get throws on another type.
std::vector<std::string> names_of(const Json& list, const char* key) {
    std::vector<std::string> names;
    for (const Json& e : list)
        names.push_back(e[key].get<std::string>());
    return names;
}

SpoolerEntry printer(const std::string& name, const std::string& driver, uint32_t status = 0) {
    return {.name = name, .port = "USB001", .driver = driver, .status = status};
}

// Windows lists "Office 1", "Busy", "New one", "Off", "Label" in this order. The configuration
// lists them otherwise and knows "Ghost", which Windows no longer lists; "New one" has no entry
// yet, "Off" is not shared, and the port of "Busy" is held by someone else, so only "Label" and
// "Office 1" listen.
class StatusTest : public ::testing::Test, public KestrelinkWorld {
protected:
    // The configuration is complete before start(), the printer list is put in next, and
    // reconcile() comes last because it opens ports from both. Any other order would leave the
    // listeners the tests expect closed.
    void SetUp() override {
        fake_adapters.adapters = {
            FakeAdapters::adapter(7, "WireGuard", "WireGuard Tunnel", 131, {"10.8.0.2/24"}),
            FakeAdapters::adapter(5, "Wi-Fi", "Intel Wireless", 71, {"192.168.0.20/24"}),
            FakeAdapters::adapter(3, "Ethernet", "Realtek", 6, {"192.168.1.10/24", "10.0.0.5/8"}),
        };
        // LPD starts switched off, so the first snapshot shows it closed. Its port is a free one
        // because a test switches it on later.
        cfg->data["lpd_enabled"] = false;
        cfg->data["lpd_port"] = free_port();
        cfg->data["panel_port"] = "8123";  // a hand-edited text
        cfg->data["printers"] = Json::object();
        Json& p = cfg->data["printers"];
        // The order of these entries matters: shared_printers() follows it, while status() follows
        // the Windows list given to the probe below.
        p["Label"] = to_json(PrinterSettings{.enabled = true, .port = free_port(), .queue = "label"});
        p["Ghost"] = to_json(PrinterSettings{.enabled = true, .port = free_port(), .queue = "ghost"});
        // Written as raw JSON rather than through PrinterSettings, to hold what a hand edit can
        // leave: a port stored as text and a title with spaces around it. Tests check that the
        // title comes out trimmed and that the port is offered as a number.
        p["Office 1"] = {{"enabled", true},
                         {"port", std::to_string(free_port())},
                         {"queue", "office1"},
                         {"split_idle_ms", 0},
                         {"title", " Приёмная "}};
        p["Off"] = to_json(PrinterSettings{.enabled = false, .port = free_port(), .queue = "off"});
        // The fixture's own listener already holds this port, so reconcile() cannot open it and
        // the printer stays shared but not listening.
        p["Busy"] = to_json(PrinterSettings{.enabled = true, .port = busy.port(), .queue = "busy"});
        start();
        // Setting the list directly bypasses the enumeration, so "New one" stays without a
        // configuration entry. The status 0x10 of "Office 1" is what the tests expect to read as
        // "нет бумаги".
        KestrelinkProbe(*k).set_printers(std::vector<SpoolerEntry>{
            printer("Office 1", "HP LaserJet", 0x10), printer("Busy", "Kyocera"), printer("New one", "Brother"),
            printer("Off", "Microsoft Print to PDF"), printer("Label", "Zebra ZD420")});
        k->reconcile();
    }

    // A configuration value changed under its lock: the responder thread reads it meanwhile.
    void set(const std::string& key, const Json& value) {
        std::lock_guard hold(cfg->lock);
        // A null removes the key instead of storing null, so that a case can test a missing
        // setting.
        if (value.is_null())
            cfg->data.erase(key);
        else
            cfg->data[key] = value;
    }

    FakeAdapters fake_adapters;
    // Bound while the fixture is constructed, so the port is taken before SetUp reconciles. Port 0
    // lets the system choose one.
    platform::Listener busy{0, 1};
};

TEST_F(StatusTest, SnapshotHasItsThirteenKeysInOrder) {
    // Removed so that the settings part has a key to report as null; the list of its keys must
    // stay the same all the same.
    cfg->data.erase("scan_extra");
    const Json s = k->status();
    EXPECT_EQ(keys_of(s),
              (std::vector<std::string>{"version", "host", "host_id", "adapters", "printers", "jobs", "lpd", "settings",
                                        "update", "folders", "computer", "data_dir", "started"}));
    EXPECT_EQ(s["version"], "1.3.4");
    EXPECT_EQ(s["host"], "KASSA-1");
    EXPECT_EQ(s["host_id"], "5f0c2a1e-guid");
    Json adapters_now = Json::array();
    for (auto& a : adapters())
        adapters_now.push_back(to_json(a));
    EXPECT_EQ(s["adapters"], adapters_now);
    EXPECT_EQ(s["adapters"].size(), 3u);
    EXPECT_EQ(s["lpd"], false);
    EXPECT_EQ(s["folders"], k->folders.status());
    EXPECT_EQ(s["computer"], computer_name());
    EXPECT_EQ(s["data_dir"], DATA_DIR());
    EXPECT_EQ(s["started"], local_minute_text(k->started()));
    // A full match, so nothing may follow the minutes, not even seconds.
    EXPECT_TRUE(Regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d)", false).full_match(s["started"].get<std::string>()));

    // The settings as stored: no conversion, null for a key the configuration lacks.
    const Json& st = s["settings"];
    EXPECT_EQ(keys_of(st), (std::vector<std::string>{"lpd_enabled", "lpd_port", "panel_port", "auto_share_new",
                                                     "discovery", "share_drivers", "auto_update", "scan_extra"}));
    // The snapshot keeps the text as stored; the discovery reply turns the same setting into the
    // number 8123.
    EXPECT_EQ(st["panel_port"], "8123");
    EXPECT_TRUE(st["scan_extra"].is_null());
    EXPECT_EQ(st["lpd_port"], cfg->data["lpd_port"]);
}

TEST_F(StatusTest, PrinterEntriesFollowTheSpoolerAndTheListeners) {
    Json list = k->status()["printers"];
    EXPECT_EQ(names_of(list, "name"), (std::vector<std::string>{"Office 1", "Busy", "New one", "Off", "Label"}));
    for (const Json& e : list)
        EXPECT_EQ(keys_of(e),
                  (std::vector<std::string>{"name", "port", "driver", "status", "offline_attr", "jobs", "virtual",
                                            "network", "title", "status_text", "cfg", "kind", "listening"}));
    const Json& office = list[0];
    EXPECT_EQ(office["title"], "Приёмная");
    EXPECT_EQ(office["status_text"], "нет бумаги");
    EXPECT_EQ(office["cfg"], cfg->data["printers"]["Office 1"]);
    EXPECT_EQ(office["kind"], "office");
    // An empty object, not null, so a reader of the snapshot can look up settings without a check
    // first.
    EXPECT_EQ(list[2]["cfg"], Json::object());  // no configuration entry yet
    EXPECT_EQ(list[2]["title"], "New one");
    EXPECT_EQ(list[3]["kind"], "virtual");
    EXPECT_EQ(list[4]["kind"], "label");
    std::vector<bool> listening;
    for (const Json& e : list)
        listening.push_back(e["listening"].get<bool>());
    // In Windows order: "Office 1" listens, "Busy" has its port held, "New one" has no entry,
    // "Off" is not shared, "Label" listens.
    EXPECT_EQ(listening, (std::vector<bool>{true, false, false, false, true}));

    // No reconcile() call follows these two updates: the very next snapshot must already show the
    // port closed and LPD open.
    k->update_printer("Office 1", {{"enabled", false}});
    k->update_settings({{"lpd_enabled", true}});
    const Json s = k->status();
    EXPECT_EQ(s["printers"][0]["listening"], false);
    EXPECT_EQ(s["printers"][4]["listening"], true);
    EXPECT_EQ(s["lpd"], true);
}

TEST_F(StatusTest, TwoHundredNewestJobsNewestFirst) {
    // The infos run from 0 to 249. The newest 200 are 249 down to 50, so the 50 oldest, 0 to 49,
    // are left out.
    for (int i = 0; i < 250; ++i)
        k->add_job("Label", "RAW", "127.0.0.1", 10, true, std::to_string(i));
    const Json jobs = k->status()["jobs"];
    ASSERT_EQ(jobs.size(), 200u);
    EXPECT_EQ(jobs.front()["info"], "249");
    EXPECT_EQ(jobs.back()["info"], "50");
}

TEST(StatusUpdate, SnapshotCarriesTheUpdateStateWithoutItsManifest) {
    MemoryFeed feed;
    TestSigner signer;
    feed.publish("https://feed.example.test/kl", signer, "9.9.9");
    KestrelinkWorld w;
    w.cfg->data["update_feed"] = "https://feed.example.test/kl";
    // The service gets the public key of the same signer that published the release, so the check
    // can accept the manifest.
    Kestrelink& k = w.start(signer.public_hex());

    // Takes its argument by value, so the updater's state is not touched. Erasing a key that is
    // not there does nothing, which lets the same helper serve before and after a check.
    auto without_manifest = [](Json st) {
        st.erase("manifest");
        return st;
    };
    EXPECT_EQ(k.status()["update"], without_manifest(k.updater.state()));

    const Json checked = k.updater.check();
    // Without a manifest in the updater's state, its absence from the snapshot below would prove
    // nothing.
    ASSERT_TRUE(checked.contains("manifest")) << json_dump(checked);
    const Json update = k.status()["update"];
    EXPECT_FALSE(update.contains("manifest"));
    EXPECT_EQ(update["available"], true);
    EXPECT_EQ(update, without_manifest(k.updater.state()));
}

TEST_F(StatusTest, SharedPrintersInConfigurationOrderOnlyWhenListedSharedAndListening) {
    Json shared = k->shared_printers();
    // The configuration order is Label, Ghost, Office 1, Off, Busy. Ghost drops out because
    // Windows does not list it, Off because it is not shared, and Busy because it has no listener.
    EXPECT_EQ(names_of(shared, "system_name"), (std::vector<std::string>{"Label", "Office 1"}));
    const Json& office = shared[1];
    EXPECT_EQ(keys_of(office), (std::vector<std::string>{"name", "system_name", "driver", "port", "queue", "status",
                                                         "kind", "driver_shared"}));
    EXPECT_EQ(office["name"], "Приёмная");
    EXPECT_EQ(office["driver"], "HP LaserJet");
    EXPECT_EQ(office["port"], to_int(cfg->data["printers"]["Office 1"]["port"]));  // a number, stored as text
    EXPECT_TRUE(office["port"].is_number_integer());
    EXPECT_EQ(office["queue"], "office1");
    EXPECT_EQ(office["status"], "нет бумаги");
    EXPECT_EQ(office["kind"], "office");
    EXPECT_EQ(office["driver_shared"], true);

    k->update_settings({{"share_drivers", false}});
    for (const Json& e : k->shared_printers())
        EXPECT_EQ(e["driver_shared"], false);

    // Busy's port comes free: the next reconciliation opens it and the printer is offered.
    busy.close();
    k->reconcile();
    // Busy comes last because its entry is last in the configuration, although Windows lists it
    // before Label.
    EXPECT_EQ(names_of(k->shared_printers(), "system_name"), (std::vector<std::string>{"Label", "Office 1", "Busy"}));
}

TEST_F(StatusTest, DiscoveryAnswersOnlyWhenSwitchedOnAndAllowed) {
    struct Case {
        Json discovery;  // null: the key is missing
        std::string allow_from;
        std::string peer;
        bool answered;
    };
    const Case cases[] = {
        {true, "", "192.0.2.7", true},          {false, "", "127.0.0.1", false},
        {nullptr, "", "127.0.0.1", false},      {true, "10.0.0.0/8", "192.0.2.7", false},
        {true, "10.0.0.0/8", "10.1.2.3", true}, {true, "10.0.0.0/8", "127.0.0.1", true},
        {true, "10.0.0.0/8", "::1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(json_dump(c.discovery) + " " + c.allow_from + " " + c.peer);
        set("discovery", c.discovery);
        set("allow_from", c.allow_from);
        EXPECT_EQ(k->discovery_info(c.peer).has_value(), c.answered);
    }
}

// The responder of the service host on a free UDP port, answering with the service's record.
// `as_peer` stands in for the sender's address, as only loopback can send here.
class DiscoveryTest : public StatusTest {
protected:
    // The base comes first because the responder's callback uses `k`. The port must be known
    // before the thread starts, as the thread reads it without a lock.
    void SetUp() override {
        StatusTest::SetUp();
        {
            // Binding to port 0 finds a free port. The block ends the socket's life, so the port
            // is released before the responder binds it.
            platform::UdpSocket probe_port;
            probe_port.bind_any(0);
            port = probe_port.port();
        }
        thread = std::thread([this] {
            responder(
                [this](const std::string& ip) {
                    std::string peer = ip;
                    {
                        // The test thread changes `as_peer` while the responder runs, so both
                        // sides take `mu`. It is released before discovery_info() is called.
                        std::lock_guard hold(mu);
                        if (!as_peer.empty()) peer = as_peer;
                    }
                    auto reply = k->discovery_info(peer);
                    // Counted for refusals too, which lets ask() tell a probe that was seen and
                    // left unanswered from one that was lost. The count rises before the reply is
                    // sent.
                    ++calls;
                    return reply;
                },
                stop, false, port);
        });
        client.bind_any(0);
    }
    // The thread uses `k`, `mu` and `stop`, so it must end before they are destroyed; destroying a
    // std::thread that was not joined would also terminate the program.
    void TearDown() override {
        stop.set();
        thread.join();
    }
    // The reply to one probe, or none. Probes are repeated until the responder has handled one
    // (those sent before it listens are lost).
    std::optional<Json> ask() {
        const int before = calls;
        // Up to 50 probes with a wait of at most 300 ms after each, about 15 s in all. The loop
        // also stops once `calls` moves, so a refused probe is not repeated for the whole time.
        for (int i = 0; i < 50 && calls == before; ++i) {
            client.send_to("KESTRELINK-DISCOVER", "127.0.0.1", port);
            if (auto d = receive(300ms)) return json_parse(d->data);
        }
        EXPECT_GT(calls, before) << "the responder saw no probe";
        // `calls` can rise just before the reply goes out, so the loop may end with the answer
        // still on its way. This last wait catches it; when it too brings nothing, the probe was
        // refused.
        if (auto d = receive(500ms)) return json_parse(d->data);
        return std::nullopt;
    }
    std::optional<platform::Datagram> receive(std::chrono::milliseconds wait) {
        client.set_recv_timeout(wait);
        try {
            return client.receive(2048);
        } catch (const OsError&) {
            return std::nullopt;  // the refusal of a probe sent before the responder listened
        }
    }
    void pretend_sender(const std::string& ip) {
        std::lock_guard hold(mu);
        as_peer = ip;
    }

    uint16_t port = 0;
    Event stop;
    std::thread thread;
    // Atomic because the responder thread raises it while ask() reads it without taking `mu`.
    std::atomic<int> calls{0};
    std::mutex mu;
    std::string as_peer;
    platform::UdpSocket client;
};

TEST_F(DiscoveryTest, ReplyOverTheResponder) {
    const std::optional<Json> reply = ask();
    ASSERT_TRUE(reply);
    EXPECT_EQ(keys_of(*reply), (std::vector<std::string>{"kl", "host", "host_id", "version", "panel", "n", "f"}));
    EXPECT_EQ((*reply)["kl"], 1);
    EXPECT_EQ((*reply)["host"], "KASSA-1");
    EXPECT_EQ((*reply)["host_id"], "5f0c2a1e-guid");
    EXPECT_EQ((*reply)["version"], VERSION);
    EXPECT_EQ((*reply)["panel"], 8123);  // stored as text, sent as a number
    EXPECT_EQ((*reply)["n"], 2);         // Label and Office 1
    EXPECT_EQ((*reply)["f"], k->folders.public_list().size());
}

TEST_F(DiscoveryTest, SilentWhenSwitchedOffOrTheSenderIsRefused) {
    set("discovery", false);
    // ask() also checks that a probe was handled, so an empty result here means a refusal and not
    // a responder that was not yet listening.
    EXPECT_FALSE(ask());

    set("discovery", true);
    set("allow_from", "10.0.0.0/8");
    pretend_sender("192.0.2.7");
    EXPECT_FALSE(ask());

    pretend_sender("10.1.2.3");  // the same responder answers an allowed sender
    // The earlier probes got no reply, so this one cannot be a leftover from them.
    EXPECT_TRUE(ask());
}

TEST(LocalIps, OrdinaryNetworksBeforeVpnAndLoopbackWhenNone) {
    FakeAdapters fake;
    fake.adapters = {
        FakeAdapters::adapter(7, "WireGuard", "WireGuard Tunnel", 131, {"10.8.0.2/24"}),
        FakeAdapters::adapter(5, "Wi-Fi", "Intel Wireless", 71, {"192.168.0.20/24"}),
        FakeAdapters::adapter(3, "Ethernet", "Realtek", 6, {"192.168.1.10/24", "10.0.0.5/8", "192.168.1.10/24"}),
    };
    EXPECT_EQ(local_ipv4s(),
              (std::vector<std::string>{"192.168.1.10", "10.0.0.5", "192.168.1.10", "192.168.0.20", "10.8.0.2"}));
    // A link-local 169.254 address does not count as usable, so the list falls back to loopback
    // instead of being empty.
    fake.adapters = {FakeAdapters::adapter(2, "APIPA", "", 6, {"169.254.3.4/16"})};
    EXPECT_EQ(local_ipv4s(), std::vector<std::string>{"127.0.0.1"});
    // An enumeration that fails gives the same fallback, so callers get an address and no
    // exception.
    fake.fail_adapters = true;
    EXPECT_EQ(local_ipv4s(), std::vector<std::string>{"127.0.0.1"});
}

}  // namespace
}  // namespace kestrelink::test
