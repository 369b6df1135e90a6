#include "net/scan_fetch.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "common/server_entry.h"
#include "platform/http_client.h"
#include "platform/threads.h"
#include "util/clock.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/http_client.h"

namespace kestrelink {

namespace {

using namespace std::chrono_literals;

constexpr auto READ_TIMEOUT = 4s;  // the connection and every wait for data
// A panel that trickles a byte now and then would otherwise hold its reader for ever.
constexpr auto READ_DEADLINE = 30s;
constexpr auto READ_WAIT = 6s;
// Room for the start of a body; a list of a few printers fits.
constexpr size_t FIRST_ROOM = 64 * 1024;
// How often a wait for a read looks at the clock again: a test clock may jump.
constexpr auto WAIT_SLICE = 100ms;

// The port a record names: its panel, or the default when the panel is missing, 0, "" or null;
// none when it names one that is no whole number.
std::optional<long long> panel_port(const Json& record, int default_panel) {
    const Json panel = json_member(record, "panel");
    if (!truthy(panel)) return default_panel;
    return to_int_or_none(panel);
}

// Every computer that answered gets its error entry, so one that the budget cannot take whole
// names its address as host: a few bytes of ours, however long the name it sent.
Json error_entry(const Found& found, long long port, ScanBudget& budget) {
    const auto host = found.record.find("host");
    Json entry = to_json(ServerEntry{.ip = found.ip,
                                     .panel = port,
                                     .host = host != found.record.end() ? *host : Json(found.ip),
                                     .error = PANEL_UNREACHABLE});
    if (!budget.take(json_cost(entry))) {
        entry["host"] = found.ip;
        budget.force(json_cost(entry));
    }
    return entry;
}

// The entry of a read that never ran (its thread could not start).
std::optional<Json> failed_read(const Found& found, int default_panel, ScanBudget& budget) {
    const auto port = panel_port(found.record, default_panel);
    if (found.direct || !port) return std::nullopt;
    return error_entry(found, *port, budget);
}

// The body of a 2xx answer, in memory charged to `share`: it grows by doubling, as a string
// would, but never past MAX_PANEL_ANSWER, and stops the transfer when the budget says no.
std::string read_body(const std::string& url, BudgetShare& share) {
    HttpRequest request;
    request.url = url;
    request.timeout = clock().scaled(READ_TIMEOUT);
    request.deadline = clock().scaled(READ_DEADLINE);
    request.max_size = MAX_PANEL_ANSWER;
    request.follow_redirects = false;
    std::string body;
    platform::http_client().get_to(request, [&](std::string_view piece) {
        const size_t need = body.size() + piece.size();
        if (need > body.capacity()) {
            // `need` is never past MAX_PANEL_ANSWER: the client stops the transfer before.
            const size_t room = std::max(need, std::min(std::max(2 * body.capacity(), FIRST_ROOM), MAX_PANEL_ANSWER));
            if (!share.cover(room)) throw RuntimeError("ответ не помещается в память поиска");
            body.reserve(room);
            if (!share.cover(body.capacity())) throw RuntimeError("ответ не помещается в память поиска");
        }
        body.append(piece);
    });
    return body;
}

// A tree read from an answer, and what the budget was charged for it.
struct Tree {
    Json data;
    size_t cost = 0;
};

// `body` read into a tree, once the budget has given what the tree costs (all at once, so
// answers read side by side never each hold a part and all fail). The charge stays with the
// tree that is returned.
Tree read_tree(const std::string& body, ScanBudget& budget) {
    const size_t cost = json_text_cost(body);
    if (cost > MAX_ANSWER_COST || !budget.take(cost)) throw RuntimeError("ответ не помещается в память поиска");
    try {
        return {json_parse(body), cost};
    } catch (...) {
        budget.give_back(cost);
        throw;
    }
}

// Fails the first queued read; the caller holds the lock.
void fail_next_read(ScanState& state) {
    if (state.next_read >= state.reads.size()) return;
    PanelRead& r = state.reads[state.next_read++];
    r.started = r.done = true;
    if (auto entry = failed_read(r.from, state.default_panel, state.budget)) state.servers.push_back(std::move(*entry));
}

// One reader thread: takes queued reads until none is left.
void run_reads(ScanState& state) {
    struct Leaving {
        ScanState& s;
        ~Leaving() {
            std::lock_guard hold(s.mu);
            --s.readers;
            s.changed.notify_all();
        }
    } leaving{state};
    while (true) {
        size_t i = 0;
        {
            std::lock_guard hold(state.mu);
            if (state.next_read >= state.reads.size()) return;
            i = state.next_read++;
            state.reads[i].started = true;
            state.reads[i].start = clock().steady_now();
        }
        state.changed.notify_all();
        std::optional<Json> entry;
        try {
            // The record of a read is never changed once the reads run.
            entry = read_panel(state.reads[i].from, state.default_panel, state.budget);
        } catch (...) {
            // Out of memory while building an entry: this computer is not listed.
        }
        {
            std::lock_guard hold(state.mu);
            if (entry) state.servers.push_back(std::move(*entry));
            state.reads[i].done = true;
        }
        state.changed.notify_all();
    }
}

// Waits for read `i` until it is done or its wait has passed. Reads nobody will run any more
// (no reader is left) are failed here.
void wait_for_read(ScanState& state, size_t i) {
    std::unique_lock lock(state.mu);
    while (true) {
        const PanelRead& r = state.reads[i];
        if (r.done) return;
        if (r.started && clock().steady_now() - r.start >= clock().scaled(READ_WAIT)) return;
        if (!r.started && state.readers == 0) {
            while (state.next_read < state.reads.size())
                fail_next_read(state);
            return;
        }
        state.changed.wait_for(lock, clock().scaled(WAIT_SLICE));
    }
}

}  // namespace

std::optional<Json> read_panel(const Found& found, int default_panel, ScanBudget& budget) {
    const auto port = panel_port(found.record, default_panel);
    if (!port) return std::nullopt;
    const std::string url = "http://" + found.ip + ":" + std::to_string(*port) + "/api/printers";
    Tree tree;
    try {
        BudgetShare body_share(budget);
        tree = read_tree(read_body(url, body_share), budget);
    } catch (const std::exception&) {
        if (found.direct) return std::nullopt;
        return error_entry(found, *port, budget);
    }
    if (!tree.data.is_object()) {
        budget.give_back(tree.cost);
        return std::nullopt;
    }
    return to_json(ServerEntry{.ip = found.ip, .panel = *port, .reply = std::move(tree.data)});
}

std::vector<Json> read_panels(const std::shared_ptr<ScanState>& state, const std::vector<Found>& found) {
    {
        std::lock_guard hold(state->mu);
        for (const Found& f : found) {
            PanelRead r;
            r.from = f;
            state->reads.push_back(std::move(r));
        }
    }
    const size_t threads = std::min(MAX_PANEL_READS, found.size());
    for (size_t t = 0; t < threads; ++t) {
        {
            std::lock_guard hold(state->mu);
            ++state->readers;
        }
        try {
            start_daemon("scan-fetch", [state] { run_reads(*state); });
        } catch (...) {
            // A thread that cannot start is one failed read; the readers that run take the rest.
            std::lock_guard hold(state->mu);
            --state->readers;
            fail_next_read(*state);
        }
    }
    for (size_t i = 0; i < found.size(); ++i)
        wait_for_read(*state, i);
    // Moved out: reads still running add to a list that nobody reads any more.
    std::lock_guard hold(state->mu);
    return std::exchange(state->servers, {});
}

}  // namespace kestrelink
