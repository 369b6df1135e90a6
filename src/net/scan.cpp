#include "net/scan.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "common/record_fields.h"
#include "net/responder.h"
#include "net/scan_fetch.h"
#include "net/scan_merge.h"
#include "net/scan_plan.h"
#include "net/scan_state.h"
#include "platform/threads.h"
#include "platform/udp.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/ip.h"

namespace kestrelink {

static_assert(PROBE.size() == 21 && PROBE.starts_with(PROBE_PREFIX));

namespace {

using namespace std::chrono_literals;

// Longest reply read; a longer datagram is no DiscoveryReply and is dropped whole.
constexpr size_t REPLY_MAX = 4096;
// How long one receive waits, and so how late the receiver notices the stop.
constexpr auto RECEIVE_LIMIT = 200ms;
// Every 64 host positions the sender pauses, so a burst does not overrun the switches and the
// receive buffers of the computers on the way.
constexpr size_t PAUSE_EVERY = 64;
constexpr auto BURST_PAUSE = 3ms;
// Between the host pass and the second broadcast pass: late answers to the first one arrive.
constexpr auto SETTLE = 400ms;
constexpr auto LISTEN_STEP = 100ms;
// How long the scan waits for a receiver that does not notice its stop.
constexpr auto RECEIVER_JOIN = 1s;
// A listening time past any sensible one; it keeps the sum with "now" from overflowing.
constexpr double LONGEST_WAIT_S = 1e9;

uint32_t as_u32(const IpAddress& ip) {
    return uint32_t{ip.bytes[0]} << 24 | uint32_t{ip.bytes[1]} << 16 | uint32_t{ip.bytes[2]} << 8 | ip.bytes[3];
}

std::string dotted(uint32_t v) {
    IpAddress ip;
    for (int i = 0; i < 4; ++i)
        ip.bytes[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    return to_string(ip);
}

// Appends the addresses of `net` that are probed: both of a /31, the one of a /32, else all but
// the network and broadcast addresses. Stops once the list is past `cap`: what follows would be
// cut anyway, and a huge network never fills memory.
void append_hosts(const IpNetwork& net, size_t cap, std::vector<std::string>& hosts) {
    const uint32_t first = as_u32(net.address);
    const uint64_t count = uint64_t{1} << (32 - net.prefix);
    uint64_t lo = 0;
    uint64_t hi = count - 1;
    if (net.prefix < 31) {
        ++lo;
        --hi;
    }
    for (uint64_t i = lo; i <= hi && hosts.size() <= cap; ++i)
        hosts.push_back(dotted(first + static_cast<uint32_t>(i)));
}

// The addresses to probe, in plan order, not de-duplicated. Cut after the network that took the
// list past MAX_SCAN_HOSTS, with a note in the plan.
std::vector<std::string> host_list(ScanPlan& plan) {
    std::vector<std::string> hosts;
    for (const ScanTarget& t : plan.targets) {
        const auto net = parse_network(t.net);
        if (!net || net->address.v6) continue;
        append_hosts(*net, MAX_SCAN_HOSTS, hosts);
        if (hosts.size() > MAX_SCAN_HOSTS) {
            plan.notes.push_back("больше " + std::to_string(MAX_SCAN_HOSTS) + " адресов — остальное пропущено");
            hosts.resize(MAX_SCAN_HOSTS);
            break;
        }
    }
    return hosts;
}

// A DiscoveryReply as the scan accepts it: an object whose "kl" is the number 1.
bool is_reply(const Json& record) {
    if (!record.is_object()) return false;
    const auto kl = record.find("kl");
    return kl != record.end() && kl->is_number() && *kl == 1;
}

// What the scan uses of a reply: the host for an error entry and the panel port. Only these are
// kept, so the rest of a datagram (a 4-KiB reply can read into a tree some forty times its size)
// costs nothing once it is read.
Json used_part(const Json& reply) {
    Json kept{{"kl", 1}};
    for (const char* key : {"host", "panel"})
        if (reply.contains(key)) kept[key] = reply.at(key);
    return kept;
}

// The receiver's loop: collects the first reply of every address until the stop is set. A
// refusal report of an earlier probe is harmless; any other receive failure ends it.
void receive_replies(ScanState& state, platform::DatagramSocket& socket) {
    while (!state.stop.is_set()) {
        std::optional<platform::Datagram> d;
        try {
            d = socket.receive(REPLY_MAX);
        } catch (const OsError& e) {
            if (platform::is_refusal_report(e)) continue;
            return;
        }
        // A datagram cut at REPLY_MAX is dropped whole: its start is never a whole reply.
        if (!d || d->truncated || state.own.count(d->ip)) continue;
        Json record;
        try {
            record = json_parse(d->data);
        } catch (const std::exception&) {
            continue;
        }
        if (is_reply(record)) state.add_found(d->ip, used_part(record), false);
    }
}

// Waits until `wait` seconds of the clock have passed, in steps of LISTEN_STEP.
void listen_on(double wait) {
    if (!(wait > 0)) return;
    const auto length = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(std::min(wait, LONGEST_WAIT_S)));
    const auto until = clock().steady_now() + clock().scaled(length);
    while (clock().steady_now() < until)
        clock().sleep(LISTEN_STEP);
}

// The typed single addresses that did not answer, as direct records: a computer whose
// responder is off or behind a firewall for UDP is still read at the default panel port.
void add_direct_records(ScanState& state, std::string_view extra) {
    for (const IpNetwork& net : parse_targets(extra).nets) {
        if (net.address.v6 || net.prefix != 32) continue;
        const std::string ip = to_string(net.address);
        if (state.own.count(ip)) continue;
        state.add_found(ip, Json{{"kl", 1}, {"panel", state.default_panel}, {"direct", true}}, true);
    }
}

}  // namespace

Json to_json(const ScanResult& result) {
    return Json{{"servers", list_json(result.servers)}, {"plan", to_json(result.plan)}};
}

void from_json(const Json& j, ScanResult& result) {
    require_object(j);
    ScanResult out;
    out.servers = objects_in<ServerEntry>(j, "servers");
    const Json plan = json_member(j, "plan");
    if (plan.is_object()) out.plan = plan.get<ScanPlan>();
    result = std::move(out);
}

Json scan(std::string_view extra, const ScanProgress& progress, double wait, const ScanPorts& ports) {
    ScanPlan plan = scan_plan(extra);
    const std::vector<std::string> hosts = host_list(plan);

    // Shared with the receiver and the panel reads, which may outlive this call.
    auto state = std::make_shared<ScanState>();
    state->own = {plan.own.begin(), plan.own.end()};
    state->default_panel = ports.panel;

    // Owned by this call and the receiver; the last of them closes it, so it is never closed
    // under a receive that is still running.
    std::shared_ptr<platform::DatagramSocket> socket = platform::datagrams().open();
    socket->set_broadcast(true);
    socket->bind_any(0);
    socket->set_recv_timeout(clock().scaled(RECEIVE_LIMIT));

    start_daemon("scan-receiver", [state, socket] {
        // Set however the loop ends, so the wait for it below is as short as it can be.
        struct Done {
            Event& e;
            ~Done() { e.set(); }
        } done{state->receiver_done};
        receive_replies(*state, *socket);
    });
    // However this call ends (a progress callback may throw), the receiver must not run on.
    struct StopReceiver {
        Event& stop;
        ~StopReceiver() { stop.set(); }
    } stop_receiver{state->stop};
    if (progress) progress("Опрашиваю " + std::to_string(hosts.size()) + " адресов…");

    const uint16_t port = static_cast<uint16_t>(ports.discovery);
    // A refused send (no route, a broadcast the network does not allow) costs only that probe.
    const auto send = [&](const std::string& ip) {
        try {
            socket->send_to(PROBE, ip, port);
        } catch (const OsError&) {
        }
    };
    for (const std::string& b : plan.broadcasts)
        send(b);
    send("255.255.255.255");
    for (size_t position = 0; position < hosts.size(); ++position) {
        if (state->own.count(hosts[position])) continue;
        send(hosts[position]);
        if (position % PAUSE_EVERY == PAUSE_EVERY - 1) clock().sleep(BURST_PAUSE);
    }
    clock().sleep(SETTLE);
    for (const std::string& b : plan.broadcasts)
        send(b);
    listen_on(wait);

    state->stop.set();
    state->receiver_done.wait(RECEIVER_JOIN);
    socket.reset();

    add_direct_records(*state, extra);
    const std::vector<Found> found = state->found_copy();
    if (progress) progress("Отозвались: " + std::to_string(found.size()) + ". Читаю списки принтеров…");

    std::vector<Json> servers = read_panels(state, found);
    return Json{{"servers", merge_servers(std::move(servers), found)}, {"plan", to_json(plan)}};
}

}  // namespace kestrelink
