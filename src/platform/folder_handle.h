#pragma once
// Writing below a folder that a user without rights may have made or changed, from a process
// with the highest rights: every folder is held open and everything below it is reached from
// that handle one name at a time, so a link that someone planted on the way is never followed.
//
//   FolderHandle top = FolderHandle::open_trusted(app_dir);  // its own place is trusted
//   FolderHandle pkg = top.folder("клиент").folder("драйверы").folder(name);
//   NewFile f = pkg.create_file("x.inf");
//   f.write(bytes);
//   f.close();
//
// Folders of the program's own (platform/ownership.h) are reached the same way:
//
//   FolderHandle data = FolderHandle::own(DATA_DIR(), NotOwn::repair, &repaired);
//   FolderHandle drivers = data.own_folder("драйверы", NotOwn::refuse);  // PermissionError if not
//
// Names are single components (no "/" or "\", not "", "." or ".."); anything else is refused
// with OsError EINVAL. A link at a name fails with OsError ELOOP; every other failure is an
// OsError naming the path, cut to a readable length (names may come from elsewhere).
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/native_handle.h"

namespace kestrelink::platform {

// A file this process opened for writing, written from its start; the handle is closed
// when the object goes.
class OpenFile {
public:
    OpenFile(OpenFile&& o) noexcept;
    OpenFile& operator=(OpenFile&&) = delete;
    OpenFile(const OpenFile&) = delete;
    ~OpenFile();

    void write(std::string_view bytes);
    uint64_t written() const { return written_; }

protected:
    OpenFile(native_handle fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    native_handle fd_;
    std::string path_;  // for messages
    uint64_t written_ = 0;
};

// A new regular file; complete once close() returned, else dropped unfinished.
class NewFile : public OpenFile {
public:
    void close();

private:
    friend class FolderHandle;
    NewFile(native_handle fd, std::string path) : OpenFile(fd, std::move(path)) {}
};

// A file without a name in a folder: no one else can open it, and the system removes it when
// the last handle to it is closed.
class UnnamedFile : public OpenFile {
public:
    // A new stream reading the file from its start; the caller closes it. The file lives on
    // while the stream is open, also after this object is gone.
    std::FILE* read_stream() const;

private:
    friend class FolderHandle;
    UnnamedFile(native_handle fd, std::string path) : OpenFile(fd, std::move(path)) {}
};

// What is done with a folder that should be the program's own and is not: a link (a junction) in
// its place, another owner, or rights that let others change it.
enum class NotOwn {
    // A link is removed (itself, never its target) and a new folder made in its place; a folder
    // gets the program's owner and rights. Only where the folder above is the program's own (or
    // the system's), so that nobody else can put something back meanwhile.
    repair,
    // A folder is taken over as above, but a link in its place is refused (below).
    repair_folder,
    // PermissionError naming the path; nothing is changed.
    refuse,
};

// The text of the refusal: a folder that someone other than an administrator may replace or change.
std::string not_own_text(const std::string& path);

class FolderHandle {
public:
    // `path`, created with its missing parents, reached the ordinary way (links followed).
    static FolderHandle open_trusted(const std::string& path);
    // The folder that holds `path` (the current folder for a bare name), reached the ordinary
    // way and never created, and the last name of `path`, for the calls below.
    static std::pair<FolderHandle, std::string> open_parent(const std::string& path);

    // `path` as the program's own folder (own_folder); the folders above it are reached the
    // ordinary way and made when missing: they are the system's, or the place an administrator chose.
    static FolderHandle own(const std::string& path, NotOwn not_own, std::vector<std::string>* repaired = nullptr);

    FolderHandle(FolderHandle&& o) noexcept;
    FolderHandle& operator=(FolderHandle&&) = delete;
    FolderHandle(const FolderHandle&) = delete;
    ~FolderHandle();

    // The folder's path text as it was reached ("<parent>/<name>").
    const std::string& path() const { return path_; }

    // The folder's own name, the last part of its path.
    std::string name() const;

    // The sub-folder `name`, created when missing; anything there but a folder is an error.
    FolderHandle folder(const std::string& name) const;
    // The sub-folder `name` as the program's own: made with its owner and rights when missing;
    // one that is there is checked and, when it is not the program's own, repaired or refused as
    // `not_own` says. The path of each repaired folder is added to `repaired` (when given).
    FolderHandle own_folder(const std::string& name, NotOwn not_own,
                            std::vector<std::string>* repaired = nullptr) const;
    // Whether `name` is a regular file of the program's own: no link, the program's owner and
    // rights, no second name. False when nothing is there or it cannot be told.
    bool own_file(const std::string& name) const;
    // The folder's path as the system names the open folder now, every link above it resolved:
    // the text to hand to another program when everything on the way is the program's own.
    std::string final_path() const;
    // A new, empty sub-folder named `prefix` and a random part, made by this call (a folder that
    // is already there is never taken, whoever made it) so that only this process's user may
    // change what it holds: on Linux mode 0700, on Windows the administrators alone.
    FolderHandle private_folder(const std::string& prefix) const;
    // Removes the sub-folder `name` and everything below it; a link there or below is removed
    // itself, never followed. Nothing at `name` is no error.
    void remove_tree(const std::string& name) const;
    // A new, empty regular file `name`. A file already there is removed first (its other
    // links, if any, keep their contents); a folder there fails with EISDIR.
    NewFile create_file(const std::string& name) const;
    // The same, except that a link at `name` is removed too (the link itself, never its target),
    // where the name is given by someone who may also plant things at it.
    NewFile replace_file(const std::string& name) const;
    // Every byte of the regular file `name`; a link there fails with ELOOP, anything else that
    // is no regular file with EINVAL (a folder with EISDIR).
    std::string read_file(const std::string& name) const;
    UnnamedFile unnamed_file() const;
    // Whether anything exists at `name` (a link is not followed).
    bool exists(const std::string& name) const;
    // The names in the folder, in the order the file system lists them.
    std::vector<std::string> names() const;

private:
    FolderHandle(native_handle fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    std::string below(const std::string& name) const;
    NewFile make_file(const std::string& name, bool remove_link) const;
    native_handle fd_;
    std::string path_;
};

}  // namespace kestrelink::platform
