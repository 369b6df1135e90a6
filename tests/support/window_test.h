#pragma once
// The fixture of tests that need real widgets: a private X server (started by the first window
// test, not when the program starts, so tests without widgets never pay for one) and a fresh
// interpreter with Tk for each test. A window test costs about a second: keep to what needs
// widgets, and test pure functions without one.
//
// The server lives as long as the test program: Tk keeps every display it opened until the
// process ends and takes it again by its name, so a second server on the same display number
// would be reached through the first one's dead connection.
#include <gtest/gtest.h>

#include <memory>

#include "support/xvfb.h"
#include "tk/interp.h"

namespace kestrelink::test {

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!xvfb_) xvfb_ = new Xvfb;  // ends with the process
    }
    void SetUp() override { tk_ = std::make_unique<tk::Interp>(); }
    void TearDown() override { tk_.reset(); }

    tk::Interp& tk() { return *tk_; }

private:
    static inline Xvfb* xvfb_ = nullptr;
    std::unique_ptr<tk::Interp> tk_;
};

}  // namespace kestrelink::test
