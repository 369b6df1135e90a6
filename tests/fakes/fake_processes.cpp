/*
 * Stands in for starting programs: run and start_detached both record the call first and then hand
 * a copy to the test's answer. A call is therefore listed even when its answer throws or has not
 * returned yet.
 */
#include "fakes/fake_processes.h"

#include "util/text.h"

namespace kestrelink::test {

namespace {

std::string utf8_of_utf16le(const std::string& bytes) {
    std::u32string text;
    // Takes two bytes at a time, low byte first; an odd last byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t unit = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low = static_cast<unsigned char>(bytes[i + 2]) | static_cast<unsigned char>(bytes[i + 3])
                                                                                << 8;
            // Joins a surrogate pair: D83D and DE00 give 10000 + F400 + 200 = 1F600, all in hex.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        text += unit;
    }
    return from_u32(text);
}

}  // namespace

std::string FakeProcesses::Call::script() const {
    // Stops one short of the end, so a flag without an argument after it yields "".
    for (size_t i = 0; i + 1 < argv.size(); ++i) {
        if (argv[i] == "-Command") return argv[i + 1];
        if (argv[i] == "-EncodedCommand") return utf8_of_utf16le(base64_decode(argv[i + 1]));
    }
    return "";
}

FakeProcesses::FakeProcesses() {
    platform::set_processes(this);
}
FakeProcesses::~FakeProcesses() {
    platform::set_processes(nullptr);
}

std::vector<FakeProcesses::Call> FakeProcesses::calls() const {
    std::lock_guard hold(mu_);
    return calls_;
}

FakeProcesses::Call FakeProcesses::record(Call call) {
    std::lock_guard hold(mu_);
    calls_.push_back(call);
    return call;
}

platform::RunResult FakeProcesses::run(const std::vector<std::string>& argv, const platform::RunOptions& options) {
    const Call call = record({argv, options, false});
    return answer ? answer(call) : platform::RunResult{};
}

void FakeProcesses::start_detached(const std::vector<std::string>& argv, const platform::DetachOptions& options) {
    const Call call = record({argv, {}, true, options});
    // The result is dropped, but an exception from the answer still reaches the caller.
    if (answer) answer(call);
}

}  // namespace kestrelink::test
