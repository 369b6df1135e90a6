#pragma once
// Owners and rights as a test says, for what the machine cannot show (a Windows DACL that lets
// Users change a file the administrators own): every path is the program's own unless the test
// names it foreign, or its rights unreadable (or, with real_owners, the machine says otherwise).
// Links and kinds are still judged by the real folder handle, and a file with a second name is no
// one's own here either.
//
//   FakeOwnership own;
//   own.foreign.insert(data + "/config.json");
//   own.unreadable[data + "/jobs.jsonl"] = EIO;  // is_own throws OsError EIO naming the path
//   own.owner_only.insert(data + "/crash.log");  // its own, but others may not read it
//   own.on_is_own = [&](const std::string& path) { exchange_now(); };  // someone acts meanwhile
//   own.on_between_moves = [&](const std::string& from) { make_anew(from); };  // after a move aside
//   own.real_owners = true;  // what is not named is judged as the machine judges it
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ownership.h"

namespace kestrelink::test {

class FakeOwnership : public platform::Ownership {
public:
    FakeOwnership();  // installs itself
    ~FakeOwnership() override;

    std::set<std::string> foreign;
    std::map<std::string, int> unreadable;  // path → the error number of reading its rights
    std::set<std::string> owner_only;       // files others may not read; every other one they may
    // Runs at every question, before it is answered, with the path asked about; the folder
    // handle asks between holding an entry and acting on it.
    std::function<void(const std::string& path)> on_is_own;
    // Runs right after every move aside of the folder handle, with the path the entry was moved
    // from, before the handle looks at what moved.
    std::function<void(const std::string& path)> on_between_moves;
    // Paths not named foreign or unreadable are judged as the machine judges them (owner and
    // rights, platform::native_ownership), for tests whose users' entries are real.
    bool real_owners = false;

    bool is_own(platform::native_handle h, const std::string& path, bool folder) override;
    bool others_may_read(platform::native_handle h, const std::string& path) override;
    void between_moves(const std::string& path) override;

    // The entries of a program's path by what others than the administrators may do with them
    // (paths compared exactly; any other path: nothing): `add` entries to a folder (C:\ for every
    // signed-in user: open for the program's folder, not for a folder above), `change` or remove
    // it (a user's own folder, an inherited Modify), or it is a `link` (a junction a user made).
    // Each question is recorded.
    enum class Others { add, change, link };
    std::map<std::string, Others> on_path;
    using OnPath = platform::Ownership::OnPath;
    std::vector<std::pair<std::string, OnPath>> asked_on_path() const;
    bool others_may_change(const std::string& path, OnPath entry) override;

private:
    mutable std::mutex mu_;
    std::vector<std::pair<std::string, OnPath>> asked_;
};

}  // namespace kestrelink::test
