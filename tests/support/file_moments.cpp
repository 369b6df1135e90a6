/*
 * Stands in for the process's file calls and reports to a callback: opening stores the path under
 * its handle, the first write takes it out again, so later writes report nothing. The mutex guards
 * that map only and is released before the callback, which may therefore open and write files
 * itself.
 */
#include "support/file_moments.h"

#include <optional>

namespace kestrelink::test {

FileMoments::FileMoments(Look look) : look_(std::move(look)) {
    set_file_calls(this);
}

FileMoments::~FileMoments() {
    set_file_calls(nullptr);
}

void FileMoments::opened(SystemHandle h, const std::string& path) noexcept {
    {
        const std::lock_guard guard(mu_);
        unwritten_[h] = path;
    }
    look_(path, "opened");
}

SystemError FileMoments::write(SystemHandle h, const char* data, size_t size, size_t& done) noexcept {
    std::optional<std::string> first;
    {
        const std::lock_guard guard(mu_);
        if (const auto it = unwritten_.find(h); it != unwritten_.end()) {
            first = it->second;
            unwritten_.erase(it);
        }
    }
    if (first) look_(*first, "first write");
    return FileCalls::write(h, data, size, done);
}

// The entry goes before the system's close: afterwards another thread could already have been
// given the same handle, and its new entry would be lost.
SystemError FileMoments::close(SystemHandle h) noexcept {
    {
        const std::lock_guard guard(mu_);
        unwritten_.erase(h);  // the number may come back for another file
    }
    return FileCalls::close(h);
}

}  // namespace kestrelink::test
