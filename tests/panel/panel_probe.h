#pragma once
// Reaches into a Panel where a test must drive one of its reply functions on its own, without a
// request being served.
#include <string>

#include "panel/panel.h"

namespace kestrelink::test {

class PanelProbe {
public:
    explicit PanelProbe(Panel& p) : p_(p) {}

    // Sends on `ex` the redirect a form post ends with.
    void redirect(HttpExchange& ex, const std::string& msg, bool err) {
        p_.ex = &ex;
        p_._redirect(msg, err);
    }

private:
    Panel& p_;
};

}  // namespace kestrelink::test
