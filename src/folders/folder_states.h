#pragma once
// The result of the last check of every shared folder since the service started, kept in memory
// only: absent (not checked yet), "" (working) or the text of what went wrong.
//
// The folder operations write it while they hold the Folders lock; the views read it holding only
// the configuration's lock, so every single read and write is made atomic here. The mutex is
// the innermost of all and is never held while another lock is taken.
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kestrelink {

class FolderStates {
public:
    std::optional<std::string> get(const std::string& name) const;
    void set(const std::string& name, const std::string& text);
    void erase(const std::string& name);

private:
    mutable std::mutex mu_;
    std::map<std::string, std::string> texts_;
};

}  // namespace kestrelink
