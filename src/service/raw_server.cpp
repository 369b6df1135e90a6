#include "service/raw_server.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <memory>
#include <system_error>

#include "common/constants.h"
#include "print/job_buffer.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/log.h"

namespace kestrelink {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds MAX_IDLE{300};
constexpr size_t RECV_SIZE = 65536;
// The longest split pause the clock can count (some 292 years). The panel stores any whole
// number; a longer one would overflow into a pause of a few microseconds or none.
constexpr long long MAX_SPLIT_MS =
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds::max()).count();

// The printer's split pause in milliseconds, read once per connection. Throws ValidationError
// for a value that is no whole number (only a hand-edited file holds one).
long long split_ms_of(Config& cfg, const std::string& name) {
    std::lock_guard hold(cfg.lock);
    auto printers = cfg.data.find("printers");
    if (printers == cfg.data.end() || !printers->is_object()) return 0;
    auto entry = printers->find(name);
    if (entry == printers->end() || !entry->is_object()) return 0;
    auto value = entry->find("split_idle_ms");
    if (value == entry->end() || !truthy(*value)) return 0;
    return to_int(*value);
}

}  // namespace

RawServer::RawServer(Config& cfg, SubmitFn submit) : cfg_(cfg), submit_(std::move(submit)) {}

void RawServer::accept(const std::string& name, platform::Listener& srv, const Event& stop, ThreadGroup& threads,
                       ConnectionLimits& limits) {
    accept_print_connections(
        srv, cfg_, stop, threads, limits, "RAW «" + name + "»", "RAW",
        [this, name](platform::Socket conn, const std::string& peer) { connection(name, std::move(conn), peer); });
}

void RawServer::connection(const std::string& name, platform::Socket conn, const std::string& peer) {
    JobBuffer buf(DATA_DIR());
    auto hand_over = [&] { buf.hand_over([&](const JobData& job) { submit_(name, job, "RAW", peer, std::nullopt); }); };
    try {
        const long long split_ms = split_ms_of(cfg_, name);
        const auto split = std::chrono::milliseconds(std::clamp(split_ms, 0LL, MAX_SPLIT_MS));
        auto last = clock().steady_now();
        conn.set_recv_timeout(clock().scaled(split.count() > 0 ? std::chrono::nanoseconds(split) : MAX_IDLE));
        std::array<char, RECV_SIZE> chunk;
        while (true) {
            size_t got;
            try {
                got = conn.recv(chunk.data(), chunk.size());
            } catch (const TimeoutError&) {
                if (!buf.empty()) {
                    // A pause as long as the split interval closes off a job; reading goes on.
                    hand_over();
                    last = clock().steady_now();
                } else if (clock().steady_now() - last >= clock().scaled(MAX_IDLE)) {
                    break;
                }
                continue;
            } catch (const OsError&) {
                break;  // a reset or other failure: what arrived is still printed below
            }
            if (got == 0) break;
            buf.append(chunk.data(), got);
            last = clock().steady_now();
        }
    } catch (...) {
        conn.close();
        if (!buf.empty()) hand_over();
        throw;
    }
    // The peer is released before the last job is printed: printing may take long and the peer
    // has nothing more to wait for.
    conn.close();
    if (!buf.empty()) hand_over();
}

}  // namespace kestrelink
