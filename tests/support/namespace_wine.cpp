#include "support/namespace_wine.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "support/kestrelink_process.h"

namespace kestrelink::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A wineserver writes its registry to the prefix some seconds after a change, not at once.
constexpr auto REGISTRY_WAIT = std::chrono::seconds(60);
// Once told to end, the server ends its programs within a second or two.
constexpr auto END_WAIT = std::chrono::seconds(20);

std::string seconds_since(Clock::time_point start) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(Clock::now() - start).count());
    return text;
}

// `from` copied to `to`; a file gone meanwhile (the stage's server replaces its registry files)
// is left out.
void copy_if_there(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::copy_file(from, to, ec) && ec != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("copy", from, to, ec);
}

// Whether `to` could be made a second name of `from`.
bool link(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    return !ec;
}

// The prefix's files are copied, save the System folder's, which nothing run here writes and
// which holds nearly all of the prefix's size (some 600 MiB): those are linked, or copied where
// no link can be made (another file system). The file "wineserver" names the folder of the
// stage's own server and stays behind.
void copy_prefix(const fs::path& from, const fs::path& to) {
    const std::string linked = (from / "drive_c" / "windows" / "system32").string() + "/";
    fs::create_directories(to);
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = it->path().lexically_relative(from);
        if (rel == "wineserver") continue;
        const fs::path target = to / rel;
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            fs::copy_symlink(it->path(), target);
        } else if (fs::is_directory(status)) {
            fs::create_directory(target, it->path());
        } else if (fs::is_regular_file(status)) {
            if (!(it->path().string().starts_with(linked) && link(it->path(), target)))
                copy_if_there(it->path(), target);
        }
    }
}

}  // namespace

std::optional<WineSetup> wine_setup() {
    const char* wine64 = std::getenv("KL_WINE64");
    const char* build = std::getenv("KL_WINE_BUILD");
    const char* prefix = std::getenv("WINEPREFIX");
    if (!wine64 || !*wine64 || !build || !*build || !prefix || !*prefix) return std::nullopt;
    return WineSetup{wine64, build, prefix};
}

std::string windows_path(const fs::path& linux_path) {
    std::string out = "Z:";
    for (char c : linux_path.string())
        out += c == '/' ? '\\' : c;
    return out;
}

NamespaceWine::NamespaceWine(const Namespace& ns, WineSetup setup)
    : ns_(ns), setup_(std::move(setup)), display_(ns), prefix_(dir_ / "prefix") {
    if (!display_.failure().empty()) {
        failure_ = "the stage's display is not reached inside " + ns_.name() + ": " + display_.failure();
        return;
    }
    if (!eventually([&] { return fs::exists(setup_.prefix / "system.reg"); }, REGISTRY_WAIT)) {
        failure_ = "the prefix " + setup_.prefix.string() + " has no registry on disk";
        return;
    }
    auto start = Clock::now();
    try {
        copy_prefix(setup_.prefix, prefix_);
    } catch (const std::exception& e) {
        failure_ = std::string("the prefix could not be copied: ") + e.what();
        return;
    }
    std::cout << "wine in " << ns_.name() << ": prefix copied in " << seconds_since(start) << "\n";
    start = Clock::now();
    // The server goes into the background at once and stays until it is told to end.
    started_ = wineserver("-p") == 0;
    if (!started_) failure_ = "the wineserver did not start inside " + ns_.name();
    std::cout << "wine in " << ns_.name() << ": server started in " << seconds_since(start) << "\n";
}

NamespaceWine::~NamespaceWine() {
    if (!started_) return;
    const auto start = Clock::now();
    wineserver("-k");
    // Whatever outlives the server is of this copy, in the test's own namespace.
    if (!eventually([&] { return ns_.pids().empty(); }, END_WAIT)) {
        std::cout << "wine in " << ns_.name() << ": programs left after the server's end, killed\n";
        for (const int pid : ns_.pids())
            ::kill(pid, SIGKILL);
    }
    std::cout << "wine in " << ns_.name() << ": server ended in " << seconds_since(start) << "\n";
}

int NamespaceWine::wineserver(const std::string& option) const {
    return run_and_wait(ns_.exec_inside({(setup_.wine64.parent_path() / "wineserver").string(), option}), env());
}

// The server keeps its socket under TMPDIR, so every program of the copy is given the same one,
// inside the folder that goes with the object.
std::map<std::string, std::string> NamespaceWine::env() const {
    return {{"WINEPREFIX", prefix_.string()}, {"TMPDIR", dir_.str()}};
}

Namespace::Command NamespaceWine::command(const std::string& program, const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {setup_.wine64.string(), (setup_.build / program).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return {ns_.exec_inside(std::move(argv)), env()};
}

bool NamespaceWine::run_test(const std::string& program, const std::string& test, std::chrono::seconds limit) const {
    if (!started_) return false;
    TempDir out;
    const fs::path report = out / "report.json";
    Namespace::Command c = command(program, {"--gtest_filter=" + test, "--gtest_output=json:" + windows_path(report)});
    c.env[NAMESPACE_INNER_ENV] = "1";
    const auto start = Clock::now();
    const RunOutcome run =
        run_kestrelink(c.argv[0], std::vector<std::string>(c.argv.begin() + 1, c.argv.end()), c.env, limit);
    std::cout << run.out << run.err << "wine in " << ns_.name() << ": " << program << " " << test << " ran in "
              << seconds_since(start) << "\n";
    return run.code == 0 && one_test_passed(report);
}

}  // namespace kestrelink::test
