#pragma once
// A network namespace of the test's own, and the way a test looks at the system from inside
// one: the outer test (root only, as in CI) builds the namespace with `ip`, then runs this test
// binary again inside it with only the inner test selected; the inner test runs only in that
// copy, so its checks see nothing of the machine's own networks.
//
//   TEST(Thing, InNamespace) {
//       const InsideRun run = run_inside_loopback_namespace("thing", "Thing.Inside");
//       if (run.skip) GTEST_SKIP() << *run.skip;
//       EXPECT_TRUE(run.passed) << run.failure;
//   }
//   TEST(Thing, Inside) {
//       if (!inside_namespace()) GTEST_SKIP() << "runs inside the namespace Thing.InNamespace builds";
//       ...
//   }
//
// The namespace is deleted with the object.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/inside_namespace.h"

namespace kestrelink::test {

// Runs argv (the program looked up on PATH) with the environment, `env` set in it, and waits;
// the exit status, or -1 when it could not start or did not exit.
int run_and_wait(std::vector<std::string> argv, const std::map<std::string, std::string>& env = {});

// Why an outer test cannot build a namespace here (it is itself the inner copy, or it is not
// root); none when it can.
std::optional<std::string> cannot_build_namespace();

// Whether the JSON report of a GoogleTest run (--gtest_output=json:<file>) shows one test alone
// that ran to its end and passed: a misspelt name or an inner skip must not pass for a success.
bool one_test_passed(const std::filesystem::path& report);

class Namespace {
public:
    // The name is made of `tag`, the process id and a random number, so parallel tests never meet.
    explicit Namespace(const std::string& tag);
    ~Namespace();
    Namespace(const Namespace&) = delete;
    Namespace& operator=(const Namespace&) = delete;

    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }
    // `ip` with the arguments, run inside the namespace; its exit status.
    int ip(std::vector<std::string> args) const;
    // This test binary run again inside the namespace with only `test` ("Suite.Name") selected,
    // `env` added to its environment. True only when that one test ran there to its end and
    // passed: a misspelt name or an inner skip must not pass for a success.
    bool run_test_inside(const std::string& test, const std::map<std::string, std::string>& env = {}) const;

    // A veth pair from this namespace to `far`: `near_dev` here, `far_dev` there, both up, each
    // end with its address ("10.77.0.1/24") unless that is empty (an end that joins a bridge
    // gets none). 0, or the exit status of the first `ip` that failed.
    int veth_to(const Namespace& far, const std::string& near_dev, const std::string& near_address,
                const std::string& far_dev, const std::string& far_address) const;

    // Runs `body` on a thread of its own that entered this namespace (a socket belongs to the
    // namespace of the thread that made it, and a child forked there starts in it), and waits
    // for it; what `body` throws is thrown here. Throws std::runtime_error when the namespace
    // cannot be entered.
    void run_inside(const std::function<void()>& body) const;

    // The processes whose network namespace this is, found through /proc.
    std::vector<int> pids() const;

    // `argv` run inside the namespace: "ip netns exec <name>" in front, `ip` by its full path, so
    // the command also starts where no PATH is searched (KestrelinkProcess).
    std::vector<std::string> exec_inside(std::vector<std::string> argv) const;

    // The command and the environment to add that run this test binary inside the namespace with
    // only `test` selected, for an inner test that must run beside the outer one (a peer serving
    // it) rather than before it returns.
    struct Command {
        std::vector<std::string> argv;
        std::map<std::string, std::string> env;
    };
    Command test_inside(const std::string& test) const;

private:
    std::string name_;
    bool ok_ = false;
};

// A new namespace that holds only the loopback, up, for an outer test that builds it where it
// can: why it cannot here (the caller skips), else what failed in setting it up, if anything.
//
//   const LoopbackNamespace lo("thing");
//   if (lo.skip()) GTEST_SKIP() << *lo.skip();
//   ASSERT_EQ(lo.failure(), "");
//   PeerService service(*lo, ...);
class LoopbackNamespace {
public:
    explicit LoopbackNamespace(const std::string& tag);

    const std::optional<std::string>& skip() const { return skip_; }
    const std::string& failure() const { return failure_; }
    // Only when there is neither a skip nor a failure.
    const Namespace& operator*() const { return *ns_; }

private:
    std::optional<std::string> skip_;
    std::string failure_;
    std::optional<Namespace> ns_;
};

// What became of an inner test run in a namespace of its own: why the namespace cannot be built
// here (the caller skips), or whether the test passed there, and if not, what failed.
struct InsideRun {
    std::optional<std::string> skip;
    bool passed = false;
    std::string failure;
};

// `test` ("Suite.Name") of this binary run inside a new LoopbackNamespace; `tag` names it.
InsideRun run_inside_loopback_namespace(const std::string& tag, const std::string& test);

}  // namespace kestrelink::test
