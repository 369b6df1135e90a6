#pragma once
// The test's X display (DISPLAY ":N", a server of this machine) for the programs of a network
// namespace of the test's own. An X client of ":N" looks for its server first under the abstract
// socket name "/tmp/.X11-unix/XN", which each network namespace holds on its own, and only then
// at that path in the file system, which every X server of the machine shares: one started in any
// other network namespace (a test's private Xvfb) finds ":N" free there, takes the path over and
// removes it when it ends, and no lock stops it when both picked their numbers with -displayfd.
// A client inside the namespace then drew on that other server, or found none. This object
// listens inside the namespace under the abstract name of ":N" itself and carries each connection
// to the test's own server, reached from outside under the same name.
//
//   Namespace ns("thing");
//   const NamespaceDisplay display(ns);
//   ASSERT_EQ(display.failure(), "");
//
// The object must go before its namespace.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/fd.h"
#include "support/net_namespace.h"

namespace kestrelink::test {

class NamespaceDisplay {
public:
    // Nothing to carry when DISPLAY is unset.
    explicit NamespaceDisplay(const Namespace& ns);
    // Ends every connection it carries.
    ~NamespaceDisplay();
    NamespaceDisplay(const NamespaceDisplay&) = delete;
    NamespaceDisplay& operator=(const NamespaceDisplay&) = delete;

    // Empty when the namespace's programs reach the test's display (or there is none).
    const std::string& failure() const { return failure_; }

private:
    struct Link;
    void serve();

    std::string name_;  // the abstract socket name of the display, in both namespaces
    std::string failure_;
    platform::Fd listener_;
    platform::Pipe stop_;
    std::vector<std::unique_ptr<Link>> links_;  // the accepting thread's alone while it runs
    std::thread accepting_;
};

}  // namespace kestrelink::test
