#pragma once
// Polls a condition a thread or a child brings about, for tests that cannot be told when it holds.
#include <chrono>
#include <thread>

namespace kestrelink::test {

// Checks `done` every 5 ms until it holds (true) or `limit` passes (false).
template <class F>
bool wait_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace kestrelink::test
