#pragma once
// Changes that another user decides the length of, waited for within a bound. Giving a folder's
// rights reaches everything in it: the system carries them into every file and sub-folder, one
// after another, and a user who owns the folder decides how many there are and may keep any
// single one of them waiting (an opportunistic lock holds every open of a file until its holder
// lets go). The service gives rights with its folders' lock held and an administrator's command
// takes them back, so none of them may wait for that as long as the user likes.
//
//   static BoundedChanges changes(std::chrono::seconds(60));
//   changes.run(folder_key, [held = duplicate] { set_rights(held); }, "права на папку не выданы");
//
// Each change runs on a thread of its own; the caller waits at most the bound and is then told
// the change did not end in time, while it goes on to its end. The changes of one key never run
// side by side, so a late one cannot undo a newer one halfway: while a change of a key still
// runs, the next one of that key is refused at once.
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace kestrelink::platform {

class BoundedChanges {
public:
    // `limit` is nominal, scaled by the program's clock.
    explicit BoundedChanges(std::chrono::nanoseconds limit) : limit_(limit) {}
    BoundedChanges(const BoundedChanges&) = delete;
    BoundedChanges& operator=(const BoundedChanges&) = delete;

    // Runs `change` of `key` and answers once it ended, throwing what it threw. RuntimeError
    // "<failed>: …" when it did not end within the limit (it goes on, and its key stays taken
    // until it ends), when a change of `key` still runs (nothing is started), or when no thread
    // could be started for it. The object must outlive every change it started.
    void run(const std::string& key, std::function<void()> change, const std::string& failed);

    // Whether a change of `key` still runs.
    bool running(const std::string& key) const;

private:
    void done(const std::string& key);

    const std::chrono::nanoseconds limit_;
    mutable std::mutex mu_;
    std::set<std::string> running_;
};

}  // namespace kestrelink::platform
