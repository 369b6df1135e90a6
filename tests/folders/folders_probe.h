#pragma once
// Reaches into a Folders object where a test must set up or watch what no caller can: the check
// results, the wrong-code book, the firewall's last state, the operations' lock and the
// configuration's live maps.
#include <mutex>
#include <optional>

#include "common/config.h"
#include "folders/folders.h"

namespace kestrelink::test {

class FoldersProbe {
public:
    explicit FoldersProbe(Folders& f) : f_(f) {}

    FolderStates& state() { return f_.state_; }
    RecentFailures& fails() { return f_.fails_; }
    std::optional<bool>& fw_ok() { return f_.fw_ok_; }
    std::recursive_mutex& lock() { return f_.lock_; }
    // The configuration's live maps, not copies.
    Json& folders() { return f_.cfg_.data["folders"]; }
    Json& clients() { return f_.cfg_.data["folder_clients"]; }

private:
    Folders& f_;
};

}  // namespace kestrelink::test
