// One LPD exchange against arbitrary bytes from the peer, who then closes its side. The
// service runs with a fake spooler; besides the sanitizers' findings it stops when a job's
// temporary file outlives the exchange.
#include <stdlib.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/config.h"
#include "common/constants.h"
#include "fakes/fake_machine.h"
#include "fakes/fake_spooler.h"
#include "platform/log_file.h"
#include "platform/sockets.h"
#include "service/kestrelink.h"
#include "support/temp_dir.h"
#include "util/log.h"

namespace {

using namespace kestrelink;

struct World {
    World() {
        // Set for good: the world lives as long as the process.
        setenv("KESTRELINK_DIR", dir.str().c_str(), 1);
        machine.guid = "fuzz";
        platform::setup_logging((dir / "log" / "kestrelink.log").string(), false);
        for (const char* name : {"Office 1", "Label"}) {
            platform::PrinterInfo p;
            p.printer_name = name;
            spooler.printers.push_back(p);
        }
        cfg = std::make_unique<Config>(CONFIG_PATH());
        cfg->data["printers"] = Json::object();
        cfg->data["printers"]["Office 1"] = {{"enabled", true}, {"queue", "lp"}};
        cfg->data["printers"]["Label"] = {{"enabled", true}, {"queue", "labels"}, {"title", "Этикетки"}};
        k = std::make_unique<Kestrelink>(*cfg);
        std::vector<SpoolerEntry> present{{.name = "Office 1"}, {.name = "Label"}};
        k->printers.store(std::make_shared<const std::vector<SpoolerEntry>>(present));
    }

    test::TempDir dir;
    test::FakeMachine machine;
    test::FakeSpooler spooler;
    std::unique_ptr<Config> cfg;
    std::unique_ptr<Kestrelink> k;
};

World& world() {
    static World w;
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The peer's bytes must fit the socket's buffers, since nobody reads while they are written.
    if (size > 60000) return 0;
    World& w = world();
    w.spooler.calls.clear();
    w.spooler.offered.clear();
    w.spooler.received.clear();

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    platform::Socket service = platform::Socket::from_native(fds[0]);
    platform::Socket peer = platform::Socket::from_native(fds[1]);
    peer.send_all(std::string_view(reinterpret_cast<const char*>(data), size));
    peer.shutdown_send();
    // The peer reads every answer, as a real one does: each small answer takes far more of the
    // socket's buffer than its size, and an unread stream would block the service's sends.
    std::thread reader([&peer] {
        char buf[4096];
        try {
            while (peer.recv(buf, sizeof buf) > 0) {
            }
        } catch (...) {
        }
    });
    w.k->_lpd_conn(std::move(service), "10.0.0.7");
    reader.join();

    for (const auto& e : std::filesystem::directory_iterator(w.dir.path()))
        if (e.path().extension() == ".part") std::abort();
    return 0;
}
