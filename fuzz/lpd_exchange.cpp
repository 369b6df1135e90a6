// One LPD exchange against arbitrary bytes from a peer who then closes its side, fed straight
// into the exchange in pieces of varying sizes (no socket, no thread). Jobs go to a fake
// spooler. Besides the sanitizers' findings it stops when the answers are not what a peer
// can read (acknowledgement bytes after a receive-job command, one text line after a
// queue-state command, nothing after any other), or when a job's temporary file outlives the
// exchange.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/constants.h"
#include "fakes/fake_machine.h"
#include "fakes/fake_spooler.h"
#include "platform/log_file.h"
#include "print/spooler.h"
#include "service/lpd_server.h"
#include "support/temp_dir.h"
#include "util/log.h"

namespace {

using namespace kestrelink;

void require(bool ok) {
    if (!ok) std::abort();
}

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
        lpd = std::make_unique<LpdServer>(
            *cfg,
            [] {
                return std::set<std::string>{"Office 1", "Label"};
            },
            [](const std::string& printer, const JobData& data, const std::string&, const std::string&,
               const std::optional<std::string>& docname) { print_raw(printer, data, docname.value_or("")); });
    }

    test::TempDir dir;
    test::FakeMachine machine;
    test::FakeSpooler spooler;
    std::unique_ptr<Config> cfg;
    std::unique_ptr<LpdServer> lpd;
};

World& world() {
    static World w;
    return w;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// What the service answered, read as the peer of `command` reads it.
void check_answers(char command, const std::string& answers) {
    if (command == '\2') {
        // 0x00 for every step taken, and 0x01 only as the last word.
        for (size_t i = 0; i < answers.size(); ++i)
            require(answers[i] == '\0' || (answers[i] == '\1' && i + 1 == answers.size()));
    } else if (command == '\3' || command == '\4') {
        require(std::count(answers.begin(), answers.end(), '\n') == 1 && answers.back() == '\n');
        require(ends_with(answers, ": готов, заданий нет\n") || ends_with(answers, ": нет такой очереди\n"));
    } else {
        require(answers.empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    World& w = world();
    w.spooler.calls.clear();
    w.spooler.offered.clear();
    w.spooler.received.clear();

    // The first byte chooses how many bytes each read returns (1 to 256, then varying), so lines
    // and files that straddle two reads are tried as often as whole ones.
    const size_t step = data[0] + 1;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t pos = 0, reads = 0;
    auto read = [&](char* buf, size_t n) -> size_t {
        const size_t piece = std::min({n, input.size() - pos, step + (reads++ % 7)});
        input.copy(buf, piece, pos);
        pos += piece;
        return piece;
    };
    std::string answers;
    auto send = [&answers](std::string_view bytes) { answers.append(bytes); };
    w.lpd->exchange(read, send, "10.0.0.7");

    check_answers(input.empty() ? '\0' : input[0], answers);
    for (const auto& e : std::filesystem::directory_iterator(w.dir.path()))
        if (e.path().extension() == ".part") std::abort();
    return 0;
}
