/*
 * Runs UniqueHandle over plain numbers whose close only appends to a list, so ownership can be
 * read from that list. Each case is a function that builds holders and lets them go on return; the
 * list is then compared with the expected closes, order included. The list is shared by the whole
 * file and has to be cleared before each case.
 */
#include "util/unique_handle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kestrelink {
namespace {

// Handles are numbers; -1 holds nothing and 0 is invalid too (as a null HANDLE beside
// INVALID_HANDLE_VALUE). Every close is written down, so a handle closed twice shows.
std::vector<int> closed;

// Zero differs from empty() yet is not valid, so a holder that compared with empty() instead of
// asking valid() would close 0 and fail the third case.
struct CountedTraits {
    using handle_type = int;
    static int empty() noexcept { return -1; }
    static bool valid(int h) noexcept { return h > 0; }
    static void close(int h) noexcept { closed.push_back(h); }
};
using Handle = UniqueHandle<CountedTraits>;

TEST(UniqueHandle, ClosesEachHandleOnceWhateverWayItLeaves) {
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures; they reach the list
        // because it is a namespace-scope variable.
        void (*run)();
        std::vector<int> closed;  // in the order of the closes, after the holders are gone
    };
    const Case cases[] = {
        {"the holder goes", [] { Handle h(3); }, {3}},
        {"an empty holder goes", [] { Handle h; }, {}},
        {"a holder of the other invalid value goes", [] { Handle h(0); }, {}},
        {"moved into a new holder",
         [] {
             Handle a(3);
             Handle b(std::move(a));
             EXPECT_FALSE(a.valid());
             EXPECT_EQ(a.get(), -1);
             EXPECT_EQ(b.get(), 3);
         },
         {3}},
        {"moved over a holder of another handle",
         [] {
             Handle a(3), b(4);
             b = std::move(a);
             // Handle 4 is closed during the assignment, 3 only when b goes, which gives {4, 3}.
             EXPECT_EQ(closed, std::vector<int>{4});
             EXPECT_EQ(a.get(), -1);
             EXPECT_EQ(b.get(), 3);
         },
         {4, 3}},
        {"moved over itself",
         [] {
             Handle a(3);
             Handle& same = a;
             // Closing the old handle before taking the new one would close 3 here while a still
             // holds it.
             a = std::move(same);
             EXPECT_EQ(a.get(), 3);
         },
         {3}},
        {"reset to another handle",
         [] {
             Handle a(3);
             a.reset(4);
             EXPECT_EQ(closed, std::vector<int>{3});
             EXPECT_EQ(a.get(), 4);
         },
         {3, 4}},
        {"reset to nothing",
         [] {
             Handle a(3);
             a.reset();
             EXPECT_FALSE(a);
             EXPECT_EQ(a.get(), -1);
         },
         {3}},
        {"released",
         [] {
             Handle a(3);
             // Release gives up ownership without closing, so the list stays empty.
             EXPECT_EQ(a.release(), 3);
             EXPECT_FALSE(a.valid());
             EXPECT_EQ(a.get(), -1);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        closed.clear();
        c.run();
        EXPECT_EQ(closed, c.closed);
    }
}

TEST(UniqueHandle, TellsHeldFromEmpty) {
    EXPECT_TRUE(Handle(3));
    EXPECT_TRUE(Handle(3).valid());
    EXPECT_FALSE(Handle());
    EXPECT_FALSE(Handle(0).valid());
    EXPECT_EQ(Handle().get(), -1);
    // The temporaries above wrote their 3s into the shared list as they went.
    closed.clear();
}

}  // namespace
}  // namespace kestrelink
