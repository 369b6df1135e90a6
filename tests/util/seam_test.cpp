/*
 * Checks that a seam returns the installed object without running the maker passed to get, and
 * runs that maker once nothing is installed.
 */
#include "util/seam.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestrelink {
namespace {

struct Thing {
    virtual ~Thing() = default;
    virtual int answer() { return 0; }
};

struct Fake : Thing {
    int answer() override { return 7; }
};

// The program's own implementation of a machine that lacks what it needs: making it fails.
int natives_made = 0;
Thing& unusable_native() {
    // Counted before the throw, so a failed making shows in the total.
    ++natives_made;
    throw std::runtime_error("нет на этой машине");
}

Thing& usable_native() {
    ++natives_made;
    static Thing t;
    return t;
}

TEST(Seam, TheOwnImplementationIsMadeOnlyWhenNothingIsInstalled) {
    natives_made = 0;
    Seam<Thing> seam;
    Fake fake;
    seam.set(&fake);
    EXPECT_EQ(seam.get(unusable_native).answer(), 7);
    EXPECT_EQ(seam.get(unusable_native).answer(), 7);
    EXPECT_EQ(natives_made, 0);

    seam.set(nullptr);
    EXPECT_THROW(seam.get(unusable_native), std::runtime_error);
    EXPECT_EQ(seam.get(usable_native).answer(), 0);
    // One failed making plus one that succeeded: the failure did not keep the next get from
    // trying.
    EXPECT_EQ(natives_made, 2);
}

}  // namespace
}  // namespace kestrelink
