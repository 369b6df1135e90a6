#pragma once
// The service side of discovery: answers probes on UDP with a short JSON record.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/constants.h"
#include "util/clock.h"
#include "util/json.h"

namespace kestrelink {

// What makes a datagram a probe: its first bytes, exactly.
inline constexpr std::string_view PROBE_PREFIX = "KESTRELINK-DISCOVER";
// Longer datagrams are dropped unanswered.
inline constexpr size_t PROBE_MAX = 512;

// Receive buffer asked for the responder's socket: a scan of a few large networks, or many
// computers scanning at once, can send thousands of probes within milliseconds, and with the
// system's default buffer (about 200 KiB) most of them were dropped before they were read. This
// size holds a burst of 20,000 probes on loopback; the memory is taken only while probes wait.
inline constexpr size_t RESPONDER_RECV_BUFFER = 8 * 1024 * 1024;

// The record for a sender (its dotted IPv4), or nothing (or a JSON null) for no answer.
using DiscoveryInfo = std::function<std::optional<Json>(const std::string& ip)>;

// Listens on 0.0.0.0:port with exclusive use and answers every probe until `stop` is set
// (noticed within about a second). When the port cannot be opened it logs that and returns.
// With `log` false nothing is logged. Never throws for a failure of get_info: that one probe
// goes unanswered and the loop goes on.
void responder(const DiscoveryInfo& get_info, const Event& stop, bool log = false, int port = DISCOVERY_PORT);

}  // namespace kestrelink
