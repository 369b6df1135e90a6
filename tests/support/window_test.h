#pragma once
// The fixture of tests that need real widgets: a private X server for the test suite (started
// here, not when the program starts, so tests without widgets never pay for one) and a fresh
// interpreter with Tk for each test. A window test costs about a second: keep to what needs
// widgets, and test pure functions without one.
#include <gtest/gtest.h>

#include <memory>

#include "support/xvfb.h"
#include "tk/interp.h"

namespace kestrelink::test {

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { xvfb_ = new Xvfb; }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }
    void SetUp() override { tk_ = std::make_unique<tk::Interp>(); }
    void TearDown() override { tk_.reset(); }

    tk::Interp& tk() { return *tk_; }

private:
    static inline Xvfb* xvfb_ = nullptr;
    std::unique_ptr<tk::Interp> tk_;
};

}  // namespace kestrelink::test
