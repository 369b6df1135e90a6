#pragma once
// Ports for a test's listeners. Inline on purpose: they ask the platform sockets, which the test
// support library does not link.
//
// The system picks each free port at random, so two tests asking at the same moment (or one test
// asking twice) can be handed the same one, and the second listener then finds it taken. Every
// port handed out is therefore also marked for two minutes in a folder all tests of this machine
// share (Linux tests and those under Wine alike, through Wine's drive Z:), and a port marked by
// another pick is not handed out again until then.
#include <chrono>
#include <cstdint>
#include <filesystem>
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

}  // namespace picked_ports

// A TCP port nobody listens on at this moment, on "::" and 0.0.0.0 alike, and no other test's pick
// of the last two minutes.
inline int free_port() {
    for (int attempt = 0;; ++attempt) {
        int port = 0;
        {
            platform::Listener l(0, 1);
            port = l.port();
        }
        if (picked_ports::claim("tcp", port) || attempt == 100) return port;
    }
}

// A UDP port nobody has bound on 0.0.0.0 at this moment, and no other test's pick of the last two
// minutes.
inline uint16_t free_udp_port() {
    for (int attempt = 0;; ++attempt) {
        uint16_t port = 0;
        {
            platform::UdpSocket s;
            s.bind_any(0);
            port = s.port();
        }
        if (picked_ports::claim("udp", port) || attempt == 100) return port;
    }
}

}  // namespace kestrelink::test
