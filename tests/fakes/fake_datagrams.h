#pragma once
// Datagram sockets without a network: every send is recorded in order, replies are scripted
// (any length, due at once or after the n-th send), and opening, binding, sending and receiving
// fail on demand. A test clock can write its pauses into the same journal as the sends, so the
// order of sends and pauses is checked as one list. Installs itself while it lives.
//
//     FakeDatagrams net;
//     net.script({.data = R"({"kl": 1})", .ip = "127.0.0.2", .after_sends = 3});
//     ... the code under test opens a socket through platform::datagrams() ...
//     net.journal();   // {"255.255.255.255:9199", "pause 400ms", ...}
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/udp.h"

namespace kestrelink::test {

class FakeDatagrams : public platform::Datagrams {
public:
    struct Scripted {
        std::string data;
        std::string ip;  // the sender
        uint16_t port = 9199;
        size_t after_sends = 0;  // due once this many sends went out (0: at once)
    };
    struct Sent {
        std::string data;
        std::string ip;
        uint16_t port = 0;
    };
    // What the last socket opened was set to.
    struct Options {
        std::optional<uint16_t> bound;
        bool broadcast = false;
        std::optional<std::chrono::nanoseconds> recv_timeout;
    };

    FakeDatagrams();
    // Waits (a few seconds at most) until every socket it handed out is closed.
    ~FakeDatagrams() override;
    FakeDatagrams(const FakeDatagrams&) = delete;
    FakeDatagrams& operator=(const FakeDatagrams&) = delete;

    // Failures on demand, each an errno value; 0: none. Set before the code under test runs.
    int fail_open = 0;
    int fail_bind = 0;

    void script(Scripted d);
    // Sends to these addresses are recorded and then fail with ENETUNREACH.
    void refuse_sends_to(std::set<std::string> ips);
    // The next receives fail with these errno values, one each, before any datagram is handed out.
    void fail_receives(std::vector<int> errors);
    // While on, a receive ignores its time-out and returns (nothing) only once this is switched off.
    void hold_receives(bool on);

    std::vector<Sent> sends() const;
    // Sends as "ip:port", with the notes in between, in the order they happened.
    std::vector<std::string> journal() const;
    void note(const std::string& text);
    Options options() const;
    size_t open_sockets() const;
    // Sockets that were destroyed while a receive on them still ran.
    size_t closed_during_receive() const;

    // Waits at most `limit` until every due datagram and failure has been taken and the reader is
    // back waiting for the next one (or is held, has stopped reading for good, or no socket is
    // open): all that arrived so far has been handled. False when the limit passed.
    bool wait_idle(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    std::unique_ptr<platform::DatagramSocket> open() override;

private:
    class Socket;

    bool due_locked() const;

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::deque<Scripted> scripted_;
    std::deque<int> receive_errors_;
    std::set<std::string> refused_;
    bool hold_ = false;
    std::vector<Sent> sends_;
    std::vector<std::string> journal_;
    Options options_;
    size_t open_ = 0;
    size_t waiting_ = 0;        // receives blocked for a datagram
    bool reader_gone_ = false;  // a receive failed with an error that ends a reader
    size_t closed_during_receive_ = 0;
};

}  // namespace kestrelink::test
