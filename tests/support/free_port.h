#pragma once
// Ports for a test's listeners. Inline on purpose: they ask the platform sockets, which the test
// support library does not link.
//
// The system picks each free port at random, so two tests asking at the same moment (or one test
// asking twice) can be handed the same one, and the second listener then finds it taken. Every
// port handed out is therefore also marked for two minutes in a folder all tests of this machine
// share (Linux tests and those under Wine alike, through Wine's drive Z:), and a port marked by
// another pick is not handed out again until then.
//
// The ports come from below the range the systems take the local ends of outgoing connections
// from (Linux 32768–60999, Windows 49152–65535): a port picked from that range could be taken by
// any connection of another test in the moment between the pick and the listener's bind.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "platform/sockets.h"
#include "platform/udp.h"

namespace kestrelink::test {

namespace picked_ports {

inline std::filesystem::path folder() {
#ifdef _WIN32
    std::error_code ec;
    if (std::filesystem::is_directory("Z:/tmp", ec)) return "Z:/tmp/kestrelink-test-ports";
    return std::filesystem::temp_directory_path() / "kestrelink-test-ports";
#else
    return "/tmp/kestrelink-test-ports";
#endif
}

// Whether `port` is the caller's now: no other pick marked it in the last two minutes. Without a
// folder to keep the marks in, the system's pick alone counts.
inline bool claim(const std::string& kind, int port) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = folder();
    fs::create_directories(dir, ec);
    const fs::path mark = dir / (kind + std::to_string(port));
    if (fs::create_directory(mark, ec)) return true;
    if (ec) return true;
    const auto age = fs::file_time_type::clock::now() - fs::last_write_time(mark, ec);
    if (ec || age < std::chrono::minutes(2)) return false;
    fs::remove(mark, ec);
    return fs::create_directory(mark, ec);
}

// A port to try: one of 20000–32767, below both systems' ranges for outgoing connections. After
// many tries that found every candidate taken, 0 (the system's pick).
inline uint16_t candidate(int attempt) {
    thread_local std::mt19937 random(std::random_device{}());
    if (attempt >= 200) return 0;
    return static_cast<uint16_t>(std::uniform_int_distribution<int>(20000, 32767)(random));
}

}  // namespace picked_ports

// A TCP port nobody listens on at this moment, on "::" and 0.0.0.0 alike, and no other test's pick
// of the last two minutes.
inline int free_port() {
    for (int attempt = 0;; ++attempt) {
        int port = 0;
        try {
            platform::Listener l(picked_ports::candidate(attempt), 1);
            port = l.port();
        } catch (const std::exception&) {
            if (attempt >= 200) throw;  // the system's own pick failed: no socket to be had
            continue;                   // taken
        }
        if (picked_ports::claim("tcp", port) || attempt >= 300) return port;
    }
}

// A UDP port nobody has bound on 0.0.0.0 at this moment, and no other test's pick of the last two
// minutes.
inline uint16_t free_udp_port() {
    for (int attempt = 0;; ++attempt) {
        uint16_t port = 0;
        try {
            platform::UdpSocket s;
            s.bind_any(picked_ports::candidate(attempt));
            port = s.port();
        } catch (const std::exception&) {
            if (attempt >= 200) throw;  // the system's own pick failed: no socket to be had
            continue;                   // taken
        }
        if (picked_ports::claim("udp", port) || attempt >= 300) return port;
    }
}

}  // namespace kestrelink::test
