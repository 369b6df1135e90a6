#pragma once
// Where one of util's file calls goes: a path text, reached as the system reaches it (the files a
// person names, temporaries, the window's files in its user's own folder), or one name in a folder
// held open (util/own_folder.h), reached through that handle alone, a link at the name never
// followed. The second kind is made only by the folder object, so a call on the program's own
// files cannot be written without one.
#include <string>
#include <utility>

namespace kestrelink {

#ifdef _WIN32
using SystemHandle = void*;         // HANDLE
using SystemError = unsigned long;  // DWORD, as GetLastError() gives it
#else
using SystemHandle = int;
using SystemError = int;  // errno
#endif

class OwnFolder;

class FilePlace {
public:
    // The path text `path`, as it is.
    static FilePlace of_path(const std::string& path) { return FilePlace(path); }

    // Whether the name is reached through a held folder.
    bool held() const noexcept { return held_; }
    // The held folder (held() only).
    SystemHandle folder() const noexcept { return folder_; }
    // The name in the held folder, or the path text.
    const std::string& name() const noexcept { return name_; }
    // What messages name: the path text, or the held folder's text joined with the name.
    const std::string& subject() const noexcept { return subject_; }

    // The last part of the name: the name itself in a held folder.
    std::string leaf() const { return subject_.substr(folder_end()); }
    // The place beside this one whose name ends with `suffix` added ("config.json" + ".tmp").
    FilePlace with_suffix(const std::string& suffix) const;
    // The name `name` (one component) in the same folder as this one.
    FilePlace beside(const std::string& name) const;

private:
    friend class OwnFolder;
    // How much of subject_ names the folder, its last separator included.
    size_t folder_end() const;

    explicit FilePlace(const std::string& path) : name_(path), subject_(path) {}
    FilePlace(SystemHandle folder, std::string name, std::string subject)
        : folder_(folder), name_(std::move(name)), subject_(std::move(subject)), held_(true) {}

    SystemHandle folder_{};
    std::string name_;
    std::string subject_;
    bool held_ = false;
};

inline FilePlace FilePlace::with_suffix(const std::string& suffix) const {
    FilePlace out = *this;
    out.name_ += suffix;
    out.subject_ += suffix;
    return out;
}

inline size_t FilePlace::folder_end() const {
    if (held_) return subject_.size() - name_.size();
#ifdef _WIN32
    const size_t last = subject_.find_last_of("\\/");
#else
    const size_t last = subject_.rfind('/');
#endif
    return last == std::string::npos ? 0 : last + 1;
}

inline FilePlace FilePlace::beside(const std::string& name) const {
    FilePlace out = *this;
    const size_t cut = folder_end();
    out.subject_ = subject_.substr(0, cut) + name;
    out.name_ = held_ ? name : out.subject_;
    return out;
}

}  // namespace kestrelink
