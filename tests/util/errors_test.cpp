// The names the error kinds give themselves: the crash log and the console show them.
#include "util/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "util/http_client.h"

namespace kestrelink {
namespace {

TEST(ErrorKinds, EachKindNamesItselfAndOthersAreError) {
    struct Case {
        std::function<void()> raise;
        std::string kind;
    };
    const Case cases[] = {
        {[] { throw ValidationError("x"); }, "ValidationError"},
        {[] { throw LookupError::key("name"); }, "LookupError"},
        {[] { throw PermissionError("x"); }, "PermissionError"},
        {[] { throw NotFoundError("x"); }, "NotFoundError"},
        {[] { throw TimeoutError("x"); }, "TimeoutError"},
        {[] { throw RuntimeError("x"); }, "RuntimeError"},
        {[] { throw OsError(5, "x"); }, "OsError"},
        {[] { throw TypeError("x"); }, "TypeError"},
        // A refinement of a kind is still that kind to the reader.
        {[] { throw HttpStatusError(404, "https://feed.example.test/m"); }, "RuntimeError"},
        {[] { throw Error("x"); }, "Error"},
        {[] { throw std::runtime_error("x"); }, "Error"},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << c.kind << " not thrown";
        } catch (const std::exception& e) {
            EXPECT_EQ(kind_of(e), c.kind);
        }
    }
}

}  // namespace
}  // namespace kestrelink
