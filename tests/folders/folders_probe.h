#pragma once
// Reaches into a Folders object where a test must set up or watch what no caller can: the check
// results, the wrong-code book, the firewall's last state and the operations' lock.
#include <mutex>
#include <optional>

#include "folders/folders.h"

namespace kestrelink::test {

class FoldersProbe {
public:
    explicit FoldersProbe(Folders& f) : f_(f) {}

    FolderStates& state() { return f_.state_; }
    RecentFailures& fails() { return f_.fails_; }
    std::optional<bool>& fw_ok() { return f_.fw_ok_; }
    std::recursive_mutex& lock() { return f_.lock_; }

private:
    Folders& f_;
};

}  // namespace kestrelink::test
