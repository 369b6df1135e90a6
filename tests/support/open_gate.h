#pragma once
// Holds the processes that open a folder until as many have come as a test awaits, then lets
// them all go on in one moment, so that they act on what the folder holds at once. Linux, with
// the rights to watch the file system (root); elsewhere nothing waits.
//
//   test::OpenGate gate(program_data);
//   KestrelinkProcess one(...), two(...);
//   gate.open_when(2, 20s);  // both opened the folder, and go on together
#ifndef _WIN32
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <vector>

namespace kestrelink::test {

class OpenGate {
public:
    // From now on every process that opens `folder` itself (not what it holds) waits here, this
    // one included: the test keeps out of it until open_when returns.
    explicit OpenGate(const std::filesystem::path& folder);
    ~OpenGate();  // lets whatever waits go on
    OpenGate(const OpenGate&) = delete;
    OpenGate& operator=(const OpenGate&) = delete;

    // Whether processes wait here at all.
    bool ready() const { return fd_ >= 0; }
    // Waits until `count` different processes wait here, or `limit` has passed; then lets them
    // go on at once, and no later opening waits. Answers how many processes came.
    size_t open_when(size_t count, std::chrono::milliseconds limit);

private:
    void let_go() noexcept;
    int fd_ = -1;
    std::vector<int> held_;  // what each waiting process opens, as the system handed it over
};

}  // namespace kestrelink::test
#endif
