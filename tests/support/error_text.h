#pragma once
// The message of the error a call ends with, for tables of failure cases:
//
//   EXPECT_EQ(error_text<LookupError>([&] { add_printer(spec); }), "'name'");
//
// "<no such error>" when the call returns; an error of another kind passes to the test.
#include <string>

namespace kestrelink::test {

template <typename E, typename F>
std::string error_text(F&& call) {
    try {
        call();
    } catch (const E& e) {
        return e.what();
    }
    return "<no such error>";
}

}  // namespace kestrelink::test
