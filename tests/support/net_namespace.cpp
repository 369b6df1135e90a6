/*
 * Builds network namespaces by running the `ip` program, and gets code to run inside them either
 * as a child process started through `ip netns exec` or on a thread that switches over with setns.
 * run_and_wait starts the children, and its result is the status that ip and veth_to hand on. An
 * inner test is this same executable started again with a filter and a marker in its environment.
 * The entry under /run/netns links the name to the kernel's object: run_inside opens it, and pids
 * compares processes with it.
 */
#include "support/net_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

#include "support/child_environment.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace kestrelink::test {

namespace {

// readlink ends its result with no zero, so the returned length bounds the text. A failure gives
// an empty string, which run_test_inside checks before it builds a command.
std::string own_executable() {
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The full path of a program on PATH; the bare name when it is not found.
std::string on_path(const std::string& name) {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
    size_t at = 0;
    while (at <= dirs.size()) {
        // The last folder has no colon after it, so find gives npos and min turns that into the
        // end of the text. An empty part, as in "/usr/bin::/bin", has end == at and is passed
        // over, so "/name" is not tried in the root folder.
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, end - at) + "/" + name;
        if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return name;
}

}  // namespace

int run_and_wait(std::vector<std::string> argv, const std::map<std::string, std::string>& env) {
    std::vector<std::string> env_text = environment_with(env);
    const std::vector<char*> args = null_ended(argv), envp = null_ended(env_text);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
    int status = 0;
    // A signal handled during the wait interrupts waitpid while the child still runs, so the wait
    // starts again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool one_test_passed(const std::filesystem::path& report) {
    try {
        const Json r = json_parse(read_file(report));
        // The exit status alone would not do: a filter that matches nothing gives 0 tests, and a
        // skipped test counts no failure but has another result than COMPLETED. A missing report
        // or key throws and ends as false.
        return r.at("tests") == 1 && r.at("failures") == 0 &&
               r.at("testsuites").at(0).at("testsuite").at(0).at("result") == "COMPLETED";
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<std::string> cannot_build_namespace() {
    // Asked before the user id, because the inner copy runs as root too and would otherwise go on
    // to build a namespace of its own.
    if (inside_namespace()) return "the outer run only";
    if (geteuid() != 0) return "network namespaces need root";
    return std::nullopt;
}

Namespace::Namespace(const std::string& tag) {
    std::random_device rd;
    name_ = "kl-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(rd() % 100000);
    // When the add fails ok_ stays false, and the destructor then deletes nothing that this object
    // did not make.
    ok_ = run_and_wait({"ip", "netns", "add", name_}) == 0;
}

Namespace::~Namespace() {
    if (ok_) run_and_wait({"ip", "netns", "delete", name_});
}

int Namespace::ip(std::vector<std::string> args) const {
    args.insert(args.begin(), {"ip", "-n", name_});
    return run_and_wait(std::move(args));
}

std::vector<std::string> Namespace::exec_inside(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), {on_path("ip"), "netns", "exec", name_});
    return argv;
}

Namespace::Command Namespace::test_inside(const std::string& test) const {
    // The filter is a pattern: a `*` in `test` may select several tests, which run_test_inside
    // then refuses because the report must count exactly one.
    return {exec_inside({own_executable(), "--gtest_filter=" + test}), {{NAMESPACE_INNER_ENV, "1"}}};
}

int Namespace::veth_to(const Namespace& far, const std::string& near_dev, const std::string& near_address,
                       const std::string& far_dev, const std::string& far_address) const {
    // One command makes both ends and puts the far one straight into the other namespace, so the
    // two devices may even have the same name.
    if (const int s = ip({"link", "add", near_dev, "type", "veth", "peer", "name", far_dev, "netns", far.name()}))
        return s;
    const struct {
        const Namespace& ns;
        const std::string& dev;
        const std::string& address;
    } ends[] = {{*this, near_dev, near_address}, {far, far_dev, far_address}};
    for (const auto& e : ends) {
        if (!e.address.empty())
            if (const int s = e.ns.ip({"addr", "add", e.address, "dev", e.dev})) return s;
        if (const int s = e.ns.ip({"link", "set", e.dev, "up"})) return s;
    }
    return 0;
}

void Namespace::run_inside(const std::function<void()>& body) const {
    std::exception_ptr failed;
    // setns moves only the calling thread, so a thread that ends afterwards leaves the caller's
    // namespace as it was. An exception leaving the thread's function would end the program; it is
    // kept in `failed` and thrown again after the join.
    std::thread([&] {
        try {
            const int ns = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
            const bool entered = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
            // Saved before close, which may change errno.
            const int error = errno;
            if (ns >= 0) ::close(ns);
            if (!entered)
                throw std::runtime_error("cannot enter the network namespace " + name_ + ": " + std::strerror(error));
            body();
        } catch (...) {
            failed = std::current_exception();
        }
    }).join();
    if (failed) std::rethrow_exception(failed);
}

std::vector<int> Namespace::pids() const {
    struct stat own {};
    if (::stat(("/run/netns/" + name_).c_str(), &own) != 0) return {};
    std::vector<int> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat net {};
        // A process that ended meanwhile has no namespace to compare.
        if (::stat((entry.path() / "ns" / "net").c_str(), &net) != 0) continue;
        // Device and inode together identify a namespace; equal inode numbers on different devices
        // would prove nothing.
        if (net.st_dev == own.st_dev && net.st_ino == own.st_ino) found.push_back(std::stoi(pid));
    }
    return found;
}

bool Namespace::run_test_inside(const std::string& test, const std::map<std::string, std::string>& extra) const {
    if (own_executable().empty()) return false;
    TempDir dir;
    const std::string report = (dir / "report.json").string();
    Command inside = test_inside(test);
    inside.argv.push_back("--gtest_output=json:" + report);
    // insert keeps a key that is already there, so `extra` cannot replace the marker set by
    // test_inside.
    inside.env.insert(extra.begin(), extra.end());
    return run_and_wait(inside.argv, inside.env) == 0 && one_test_passed(report);
}

LoopbackNamespace::LoopbackNamespace(const std::string& tag) {
    // On a skip ns_ stays empty, which is why operator* must not be used then.
    if ((skip_ = cannot_build_namespace())) return;
    const Namespace& ns = ns_.emplace(tag);
    if (!ns.ok())
        skip_ = "ip netns add failed";
    else if (ns.ip({"link", "set", "lo", "up"}) != 0)
        failure_ = "the loopback of the namespace did not come up";
}

InsideRun run_inside_loopback_namespace(const std::string& tag, const std::string& test) {
    const LoopbackNamespace lo(tag);
    InsideRun run{.skip = lo.skip(), .failure = lo.failure()};
    if (run.skip || !run.failure.empty()) return run;
    run.passed = (*lo).run_test_inside(test);
    if (!run.passed) run.failure = test + " did not pass inside the namespace";
    return run;
}

}  // namespace kestrelink::test
