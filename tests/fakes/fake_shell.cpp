/*
 * Records the path under the mutex and then throws if `fail` is set, so a failed open is still
 * listed among the opened paths.
 */
#include "fakes/fake_shell.h"

#include "util/errors.h"

namespace kestrelink::test {

FakeShell::FakeShell() {
    platform::set_shell(this);
}
FakeShell::~FakeShell() {
    platform::set_shell(nullptr);
}

std::vector<std::string> FakeShell::opened() const {
    std::lock_guard hold(mu_);
    return opened_;
}

void FakeShell::open(const std::string& path) {
    {
        std::lock_guard hold(mu_);
        opened_.push_back(path);
    }
    if (fail) throw os_error(fail, "xdg-open");
}

}  // namespace kestrelink::test
