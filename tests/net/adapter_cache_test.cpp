// The service's recent adapter list: read once for a few seconds, then afresh.
#include "net/adapter_cache.h"

#include <gtest/gtest.h>

#include "fakes/fake_adapters.h"
#include "util/clock.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;
using test::FakeAdapters;

std::vector<std::string> names(const std::vector<AdapterEntry>& list) {
    std::vector<std::string> out;
    for (const auto& a : list)
        out.push_back(a.name);
    return out;
}

// The age is counted from the last reading: 4900 ms still gives the old list, and 4900 + 100 =
// 5000 ms already reads again, so the limit itself counts as expired.
TEST(AdapterCache, KeepsTheListFiveSecondsThenReadsAgain) {
    TestClock clock;
    clock.stand_still();  // the kept list's age is only what the test moves it
    set_clock(&clock);
    // The global clock points at a local object, so it is reset on every way out of the test.
    // Declared after `clock`, this guard is destroyed before it.
    struct Restore {
        ~Restore() { set_clock(nullptr); }
    } restore;
    FakeAdapters fake;
    fake.adapters = {FakeAdapters::adapter(3, "Ethernet", "Realtek", 6, {"192.168.1.10/24"})};
    AdapterCache cache;
    EXPECT_EQ(names(*cache.adapters()), std::vector<std::string>{"Ethernet"});

    fake.adapters.push_back(FakeAdapters::adapter(5, "Wi-Fi", "Intel", 71, {"192.168.0.20/24"}));
    clock.advance(4900ms);
    EXPECT_EQ(names(*cache.adapters()), std::vector<std::string>{"Ethernet"}) << "still the kept list";
    clock.advance(100ms);
    EXPECT_EQ(names(*cache.adapters()), (std::vector<std::string>{"Ethernet", "Wi-Fi"})) << "read again";

    // A failed reading replaces the kept list; the two adapters read before are not handed out
    // again.
    fake.fail_adapters = true;
    clock.advance(5s);
    EXPECT_TRUE(cache.adapters()->empty()) << "an unreadable table is an empty list, as adapters() gives it";
}

}  // namespace
}  // namespace kestrelink
