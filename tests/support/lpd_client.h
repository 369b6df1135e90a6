#pragma once
// The smallest LPD client (RFC 1179's "receive a job"): one connection, a control file whose
// job-name line carries the title, then the data files, each acknowledged. Inline on purpose: it
// speaks through the platform sockets, which the test support library does not link.
#include <chrono>
#include <string>
#include <vector>

#include "platform/sockets.h"
#include "util/errors.h"

namespace kestrelink::test {

// Sends `files` as data files of one job on `queue` at `host`:`port`, under the title `title`,
// then closes and waits for the server to close too. Throws RuntimeError when a step is not
// acknowledged, OsError when the connection fails.
inline void send_lpd_job(int port, const std::string& queue, const std::string& title,
                         const std::vector<std::string>& files, const std::string& host = "127.0.0.1") {
    using namespace std::chrono_literals;
    auto conn = platform::connect_tcp(host, static_cast<uint16_t>(port), 5s);
    conn.set_recv_timeout(60s);
    const auto acknowledged = [&](const char* step) {
        char b = 1;
        if (conn.recv(&b, 1) != 1 || b != 0) throw RuntimeError(std::string("LPD: no acknowledgement of ") + step);
    };
    conn.send_all("\2" + queue + "\n");
    acknowledged("the queue");
    const std::string control = "Hkestrelink-test\nPtest\nJ" + title + "\nldfA001kestrelink-test\n";
    conn.send_all("\2" + std::to_string(control.size()) + " cfA001kestrelink-test\n");
    acknowledged("the control file's line");
    conn.send_all(control + std::string(1, '\0'));
    acknowledged("the control file");
    for (const std::string& data : files) {
        conn.send_all("\3" + std::to_string(data.size()) + " dfA001kestrelink-test\n");
        acknowledged("a data file's line");
        conn.send_all(data);
        conn.send_all(std::string(1, '\0'));
        acknowledged("a data file");
    }
    conn.shutdown_send();
    char b;
    conn.recv(&b, 1);
}

}  // namespace kestrelink::test
