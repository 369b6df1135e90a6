#pragma once
// A network namespace of the test's own, and the way a test looks at the system from inside
// one: the outer test (root only, as in CI) builds the namespace with `ip`, then runs this test
// binary again inside it with only the inner test selected; the inner test runs only in that
// copy, so its checks see nothing of the machine's own networks.
//
//   TEST(Thing, InNamespace) {
//       if (auto why = cannot_build_namespace()) GTEST_SKIP() << *why;
//       Namespace ns("thing");
//       if (!ns.ok()) GTEST_SKIP() << "ip netns add failed";
//       ASSERT_EQ(ns.ip({"link", "set", "lo", "up"}), 0);
//       EXPECT_TRUE(ns.run_test_inside("Thing.Inside"));
//   }
//   TEST(Thing, Inside) {
//       if (!inside_namespace()) GTEST_SKIP() << "runs inside the namespace Thing.InNamespace builds";
//       ...
//   }
//
// The namespace is deleted with the object.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrelink::test {

// Runs argv (the program looked up on PATH) with the environment plus `extra_env`
// ("NAME=value") and waits; the exit status, or -1 when it could not start or did not exit.
int run_and_wait(std::vector<std::string> argv, const std::vector<std::string>& extra_env = {});

// Whether this process is the copy that Namespace::run_test_inside started.
bool inside_namespace();

// Why an outer test cannot build a namespace here (it is itself the inner copy, or it is not
// root); none when it can.
std::optional<std::string> cannot_build_namespace();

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

}  // namespace kestrelink::test
