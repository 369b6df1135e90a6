#include "service/raw_server.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <memory>
#include <span>
#include <system_error>

#include "common/config_keys.h"
#include "common/config_read.h"
#include "common/constants.h"
#include "print/job_buffer.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/log.h"

namespace kestrelink {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds MAX_IDLE{300};
// What the first receive of a job asks for.
constexpr size_t FIRST_RECEIVE = 65536;
// The longest split pause the clock can count (some 292 years). The panel stores any whole
// number; a longer one would overflow into a pause of a few microseconds or none.
constexpr long long MAX_SPLIT_MS =
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds::max()).count();

// The printer's split pause in milliseconds, read once per connection. Throws ValidationError
// for a value that is no whole number (only a hand-edited file holds one).
long long split_ms_of(Config& cfg, const std::string& name) {
    const Json value = printer_value(cfg, name, printer_keys::SPLIT_IDLE_MS);
    return truthy(value) ? to_int(value) : 0;
}

}  // namespace

RawServer::RawServer(Config& cfg, const OwnFolder& data, SubmitFn submit, JobPool& pool)
    : cfg_(cfg), data_(data), submit_(std::move(submit)), pool_(pool) {}

void RawServer::accept(const std::string& name, platform::Listener& srv, const Event& stop, ThreadGroup& threads,
                       ConnectionLimits& limits) {
    accept_print_connections(
        srv, cfg_, stop, threads, limits, "RAW «" + name + "»", "RAW",
        [this, name](platform::Socket conn, const std::string& peer) { connection(name, std::move(conn), peer); });
}

void RawServer::connection(const std::string& name, platform::Socket conn, const std::string& peer) {
    JobBuffer buf(data_, pool_);
    auto hand_over = [&] { buf.hand_over([&](const JobData& job) { submit_(name, job, "RAW", peer, std::nullopt); }); };
    try {
        const long long split_ms = split_ms_of(cfg_, name);
        const auto split = std::chrono::milliseconds(std::clamp(split_ms, 0LL, MAX_SPLIT_MS));
        auto last = clock().steady_now();
        conn.set_recv_timeout(clock().scaled(split.count() > 0 ? std::chrono::nanoseconds(split) : MAX_IDLE));
        // A job's first bytes arrive here, so that a connection that sends nothing holds no block
        // of the pool; the rest is received straight into the job's own memory (or the buffer of
        // its file).
        std::array<char, FIRST_RECEIVE> first;
        while (true) {
            const bool starting = buf.empty();
            const std::span<char> room = starting ? std::span<char>(first) : buf.space();
            size_t got;
            try {
                got = conn.recv(room.data(), room.size());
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
            if (starting)
                buf.append(first.data(), got);
            else
                buf.commit(got);
            last = clock().steady_now();
        }
    } catch (...) {
        conn.close();
        // A job that could not be kept whole ends the connection, so the peer sees that it did
        // not go through; it is recorded as failed, which is all there is to say about it.
        const bool lost = buf.lost();
        if (!buf.empty()) hand_over();
        if (lost) return;
        throw;
    }
    // The peer is released before the last job is printed: printing may take long and the peer
    // has nothing more to wait for.
    conn.close();
    if (!buf.empty()) hand_over();
}

}  // namespace kestrelink
