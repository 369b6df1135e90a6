/*
 * Runs scripted sockets on one mutex and one condition variable, which live in the FakeDatagrams
 * object and are shared by its sockets. A send is recorded, may make replies due, and wakes the
 * receivers. A receive takes failures first, then the first due datagram, and otherwise sleeps
 * until something changes or its deadline passes. wait_idle reads the same state to tell a test
 * when the reader has caught up.
 */
#include "fakes/fake_datagrams.h"

#include <algorithm>
#include <cerrno>

#include "util/errors.h"

namespace kestrelink::test {

class FakeDatagrams::Socket : public platform::DatagramSocket {
public:
    explicit Socket(FakeDatagrams& net) : net_(net) {}

    ~Socket() override {
        std::lock_guard hold(net_.mu_);
        if (receiving_ > 0) ++net_.closed_during_receive_;
        --net_.open_;
        // Notified with the lock held: the fake's destructor waits for open_ to reach 0 and cannot
        // go on to destroy cv_ before this call is done with it.
        net_.cv_.notify_all();
    }

    void bind_any(uint16_t port) override {
        std::lock_guard hold(net_.mu_);
        if (net_.fail_bind != 0) throw os_error(net_.fail_bind);
        net_.options_.bound = port;
    }

    void set_broadcast(bool on) override {
        std::lock_guard hold(net_.mu_);
        net_.options_.broadcast = on;
    }

    void set_recv_timeout(std::optional<std::chrono::nanoseconds> d) override {
        std::lock_guard hold(net_.mu_);
        timeout_ = d;
        net_.options_.recv_timeout = d;
    }

    std::optional<platform::Datagram> receive(size_t max) override {
        std::unique_lock lock(net_.mu_);
        // Counted as running and as waiting until this call returns, whichever way it does.
        struct Running {
            Socket& s;
            Running(Socket& s) : s(s) {
                ++s.receiving_;
                ++s.net_.waiting_;
                s.net_.cv_.notify_all();
            }
            // `running` is declared after `lock` and so destroyed before it: the counters drop
            // while the mutex is still held, on a return and on a throw alike.
            ~Running() {
                --s.receiving_;
                --s.net_.waiting_;
                s.net_.cv_.notify_all();
            }
        } running(*this);
        // Fixed once per call, so wake-ups meant for others do not stretch the time-out.
        const auto deadline = timeout_ ? std::optional(std::chrono::steady_clock::now() + *timeout_) : std::nullopt;
        while (true) {
            if (!net_.hold_) {
                if (!net_.receive_errors_.empty()) {
                    const int error = net_.receive_errors_.front();
                    net_.receive_errors_.pop_front();
                    const OsError e = os_error(error);
                    // A refusal report lets the reader go on. Any other error sets a flag that is
                    // never cleared, and wait_idle then returns true at once.
                    if (!platform::is_refusal_report(e)) net_.reader_gone_ = true;
                    throw e;
                }
                // Sends are counted across all sockets, refused ones included. After 2 sends an
                // entry with after_sends = 3 is passed over, and a later entry with 0 is taken
                // before it.
                const size_t sent = net_.sends_.size();
                const auto due = std::find_if(net_.scripted_.begin(), net_.scripted_.end(),
                                              [&](const Scripted& d) { return d.after_sends <= sent; });
                if (due != net_.scripted_.end()) {
                    platform::Datagram d;
                    // With max = 4 and 6 bytes of data, the first 4 are handed out and truncated
                    // is true; the other 2 are lost when the entry is erased.
                    d.truncated = due->data.size() > max;
                    d.data = due->data.substr(0, max);
                    d.ip = due->ip;
                    d.port = due->port;
                    net_.scripted_.erase(due);
                    return d;
                }
                // Checked after failures and datagrams, so a receive with a zero time-out still
                // collects what is already due.
                if (deadline && std::chrono::steady_clock::now() >= *deadline) return std::nullopt;
            }
            // A held receive must not wait on its deadline: once that had passed, wait_until would
            // return immediately and the loop would spin.
            if (net_.hold_ || !deadline)
                net_.cv_.wait(lock);
            else
                net_.cv_.wait_until(lock, *deadline);
        }
    }

    void send_to(std::string_view data, const std::string& ip, uint16_t port) override {
        std::lock_guard hold(net_.mu_);
        net_.sends_.push_back({std::string(data), ip, port});
        net_.journal_.push_back(ip + ":" + std::to_string(port));
        net_.cv_.notify_all();
        if (net_.refused_.count(ip)) throw os_error(ENETUNREACH);
    }

private:
    FakeDatagrams& net_;
    std::optional<std::chrono::nanoseconds> timeout_;
    int receiving_ = 0;
};

FakeDatagrams::FakeDatagrams() {
    platform::set_datagrams(this);
}

FakeDatagrams::~FakeDatagrams() {
    platform::set_datagrams(nullptr);
    std::unique_lock lock(mu_);
    // A held receive ignores its time-out, so the hold is lifted to let readers with a time-out
    // finish and close their sockets within the wait below.
    hold_ = false;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(5), [this] { return open_ == 0; });
}

void FakeDatagrams::script(Scripted d) {
    std::lock_guard hold(mu_);
    scripted_.push_back(std::move(d));
    cv_.notify_all();
}

void FakeDatagrams::refuse_sends_to(std::set<std::string> ips) {
    std::lock_guard hold(mu_);
    refused_ = std::move(ips);
}

void FakeDatagrams::fail_receives(std::vector<int> errors) {
    std::lock_guard hold(mu_);
    receive_errors_.insert(receive_errors_.end(), errors.begin(), errors.end());
    cv_.notify_all();
}

void FakeDatagrams::hold_receives(bool on) {
    std::lock_guard hold(mu_);
    hold_ = on;
    cv_.notify_all();
}

std::vector<FakeDatagrams::Sent> FakeDatagrams::sends() const {
    std::lock_guard hold(mu_);
    return sends_;
}

std::vector<std::string> FakeDatagrams::journal() const {
    std::lock_guard hold(mu_);
    return journal_;
}

void FakeDatagrams::note(const std::string& text) {
    std::lock_guard hold(mu_);
    journal_.push_back(text);
}

FakeDatagrams::Options FakeDatagrams::options() const {
    std::lock_guard hold(mu_);
    return options_;
}

size_t FakeDatagrams::open_sockets() const {
    std::lock_guard hold(mu_);
    return open_;
}

size_t FakeDatagrams::closed_during_receive() const {
    std::lock_guard hold(mu_);
    return closed_during_receive_;
}

// The caller must hold mu_. Locking here would deadlock, since wait_idle already holds it and the
// mutex is not recursive.
bool FakeDatagrams::due_locked() const {
    if (!receive_errors_.empty()) return true;
    const size_t sent = sends_.size();
    return std::any_of(scripted_.begin(), scripted_.end(), [&](const Scripted& d) { return d.after_sends <= sent; });
}

bool FakeDatagrams::wait_idle(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mu_);
    // Both halves of the last condition are needed: a receiver that was notified but has not run
    // yet still counts as waiting, and with nothing due the reader may still be handling the last
    // datagram.
    return cv_.wait_for(lock, limit,
                        [this] { return reader_gone_ || open_ == 0 || (waiting_ > 0 && (hold_ || !due_locked())); });
}

std::unique_ptr<platform::DatagramSocket> FakeDatagrams::open() {
    std::lock_guard hold(mu_);
    if (fail_open != 0) throw os_error(fail_open);
    ++open_;
    return std::make_unique<Socket>(*this);
}

}  // namespace kestrelink::test
