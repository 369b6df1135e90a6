// One LPD exchange against arbitrary bytes from a peer who then closes its side, fed straight
// into the exchange in pieces of varying sizes (no socket, no thread). Jobs go to a fake
// spooler, and the data files take their memory from a small pool of their own, so that files
// of a few KiB already move to their temporary files. Besides the sanitizers' findings it stops
// when the answers are not what a peer can read (acknowledgement bytes after a receive-job
// command, one text line after a queue-state command, nothing after any other), when a job's
// temporary file or a block of the pool outlives the exchange, or when more jobs are printed
// than an exchange may bring.
//
// Big files and many files cost the input almost nothing: two escapes in the input stand for
// the bytes they make (see Peer), and lpd_exchange.dict holds them with the protocol's words:
//     fuzz_lpd_exchange -dict=fuzz/lpd_exchange.dict corpus/
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
#include "print/job_pool.h"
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
            [this](const std::string& printer, const JobData& data, const std::string&, const std::string&,
                   const std::optional<std::string>& docname) {
                ++submitted;
                print_raw(printer, data, docname.value_or(""));
            },
            pool);
    }

    test::TempDir dir;
    test::FakeMachine machine;
    test::FakeSpooler spooler;
    JobPool pool{size_t{64} << 10, size_t{4} << 10};
    std::unique_ptr<Config> cfg;
    std::unique_ptr<LpdServer> lpd;
    size_t submitted = 0;
};

World& world() {
    static World w;
    return w;
}

// The peer's bytes: the input as it stands, except two escapes, each starting with 0xFF 0xFE:
//     'F' n(4 bytes, little-endian) v   n bytes of value v (a big file, or a long line)
//     'R' t(2 bytes, little-endian) k b1..bk   the k bytes repeated t times (many files)
// An escape cut short by the end of the input is taken as it stands. All escapes of one input
// make at most MADE_LIMIT bytes, so one run stays quick.
class Peer {
public:
    explicit Peer(std::string_view input) : input_(input) {}

    // The next at most `n` bytes; literal bytes come `step` at a time, made ones as many as asked.
    size_t read(char* buf, size_t n, size_t step) {
        while (left_ == 0 && pos_ < input_.size())
            next_run();
        if (left_ == 0) return 0;
        size_t k = std::min(n, left_);
        if (!fill_) k = std::min(k, step);
        if (fill_) {
            std::memset(buf, *fill_, k);
        } else {
            for (size_t i = 0; i < k; ++i)
                buf[i] = unit_[(unit_at_ + i) % unit_.size()];
            unit_at_ = (unit_at_ + k) % unit_.size();
        }
        left_ -= k;
        return k;
    }

private:
    static constexpr size_t MADE_LIMIT = size_t{4} << 20;

    uint64_t number(size_t at, size_t bytes) const {
        uint64_t v = 0;
        for (size_t i = 0; i < bytes; ++i)
            v |= uint64_t{static_cast<unsigned char>(input_[at + i])} << (8 * i);
        return v;
    }

    // Sets up the next run of bytes: a made one, or the literal bytes up to the next escape.
    void next_run() {
        fill_.reset();
        unit_at_ = 0;
        const std::string_view rest = input_.substr(pos_);
        if (rest.size() >= 8 && rest.substr(0, 3) ==
                                    "\xff\xfe"
                                    "F") {
            left_ = std::min<uint64_t>(number(pos_ + 3, 4), MADE_LIMIT - made_);
            fill_ = rest[7];
            made_ += left_;
            pos_ += 8;
            return;
        }
        if (rest.size() >= 6 && rest.substr(0, 3) ==
                                    "\xff\xfe"
                                    "R") {
            const size_t k = static_cast<unsigned char>(rest[5]);
            if (k > 0 && rest.size() >= 6 + k) {
                unit_ = rest.substr(6, k);
                left_ = std::min<uint64_t>(number(pos_ + 3, 2) * k, MADE_LIMIT - made_);
                made_ += left_;
                pos_ += 6 + k;
                return;
            }
        }
        // Literal bytes up to the next escape (an escape at the very start that is no escape
        // counts as literal).
        size_t end = input_.find("\xff\xfe", pos_ + 1);
        if (end == std::string_view::npos) end = input_.size();
        unit_ = input_.substr(pos_, end - pos_);
        left_ = unit_.size();
        pos_ = end;
    }

    std::string_view input_;
    size_t pos_ = 0;
    uint64_t made_ = 0;
    // The run being read: `left_` more bytes of `fill_`, or of `unit_` round and round.
    uint64_t left_ = 0;
    std::optional<char> fill_;
    std::string_view unit_;
    size_t unit_at_ = 0;
};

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
    w.submitted = 0;

    // The first byte chooses how many literal bytes each read returns (1 to 256, then varying),
    // so lines and files that straddle two reads are tried as often as whole ones.
    const size_t step = data[0] + 1;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    Peer peer(input);
    size_t reads = 0;
    char first = '\0';
    bool started = false;
    auto read = [&](char* buf, size_t n) -> size_t {
        const size_t got = peer.read(buf, n, step + (reads++ % 7));
        if (!started && got > 0) {
            first = buf[0];
            started = true;
        }
        return got;
    };
    std::string answers;
    auto send = [&answers](std::string_view bytes) { answers.append(bytes); };
    w.lpd->exchange(read, send, "10.0.0.7");

    check_answers(first, answers);
    require(w.submitted <= MAX_DATA_FILES);
    require(w.pool.in_use() == 0);
    for (const auto& e : std::filesystem::directory_iterator(w.dir.path()))
        if (e.path().extension() == ".part") std::abort();
    return 0;
}
