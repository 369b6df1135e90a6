#pragma once
// The program's own folder, held open: its files are opened, made, measured, read, written,
// renamed and removed through this handle alone, each by one name relative to it, a link at the
// name never followed. Whatever stands at the folder's path text by now (the folder renamed or
// removed under a running role, a user's folder or link put in its place) is never reached: the
// text is kept for messages only. Where the folder itself has gone (Linux: removed while held), a
// call fails as the system says it of a missing folder, and nothing is read or written elsewhere.
//
//   OwnFolder data = OwnFolder::open(path);          // or FolderHandle::files() of a judged folder
//   data.write_file_atomic("config.json", text);     // made and renamed in the held folder
//   const std::string log = data.tail_file("kestrelink.log", 100);
//   OwnFolder drivers = data.folder("драйверы");     // one name, no link followed
//
// Names are single components (no "/" or "\", not "", "." or ".."): anything else is OsError
// EINVAL naming path_of(name). A deeper file is reached by walking one folder() at a time. Every
// failure is an OsError naming path_of(name), as util/file.h's calls name their path. Moved, never
// copied; the handle is closed when the object goes. The calls are safe from several threads.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/file.h"
#include "util/file_open.h"
#include "util/file_place.h"
#include "util/system_file.h"
#include "util/unique_handle.h"

namespace kestrelink {

class OwnFolder {
public:
    // No folder; every call on it fails (EBADF).
    OwnFolder() noexcept = default;
    // Takes the open folder `handle` (a descriptor opened O_DIRECTORY on Linux, a HANDLE opened
    // with backup semantics and listing rights on Windows), whose path text is `path`.
    OwnFolder(SystemHandle handle, std::string path) noexcept;
    // The folder `path`, which must exist, opened the ordinary way (links on the way followed):
    // for a folder a person or a test names. A role's own data folder comes from FolderHandle.
    static OwnFolder open(const std::string& path);

    OwnFolder(OwnFolder&&) noexcept = default;
    OwnFolder& operator=(OwnFolder&&) noexcept = default;
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;

    explicit operator bool() const noexcept { return handle_.valid(); }
    SystemHandle handle() const noexcept { return handle_.get(); }
    // The folder's path text as it was reached: for messages, never to reach it again.
    const std::string& path() const noexcept { return path_; }
    // The text by which messages name `name` in this folder.
    std::string path_of(std::string_view name) const;
    // Where a util call on `name` goes (util/file_place.h).
    FilePlace place(const std::string& name) const;

    // A second handle on the same folder, for an owner that lives apart from this one.
    OwnFolder again() const;
    // Gives the handle up to the caller, who closes it; the object holds nothing then.
    SystemHandle release() noexcept { return handle_.release(); }
    // The sub-folder `name`, which must exist and be a folder: a link there is ELOOP (never
    // followed), anything else ENOTDIR.
    OwnFolder folder(const std::string& name) const;
    // folder(), made first when missing (with the program's mode: 0755 on Linux; on Windows the
    // rights this folder hands down).
    OwnFolder made_folder(const std::string& name) const;

    // util/file_open.h's opens of `name`: as a SystemFile, and as a stream.
    SystemFile open(const std::string& name, OpenMode mode) const;
    File open_stream(const std::string& name, OpenMode mode) const;
    // read_own_file, open_own_measured, write_file_atomic, append_file, tail_file, keep_bad_copy,
    // remove_file, remove_file_quietly and file_facts (util/file.h) on `name`.
    std::string read_own(const std::string& name) const;
    std::optional<MeasuredFile> open_own_measured(const std::string& name) const noexcept;
    void write_file_atomic(const std::string& name, std::string_view bytes, const AtomicWrite& how = {}) const;
    FileReplacement replacement(const std::string& name, const AtomicWrite& how = {}) const;
    void append_file(const std::string& name, std::string_view bytes) const;
    std::string tail_file(const std::string& name, long long lines) const noexcept;
    std::optional<OsError> keep_bad_copy(const std::string& name) const;
    void remove_file(const std::string& name) const;
    void remove_file_quietly(const std::string& name) const noexcept;
    // What stands at `name`, a link as itself; none when nothing is there.
    std::optional<FileFacts> file_facts(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Renames `from` to `to` in this folder, replacing a file there (util/file_replace.h's rules:
    // false with errno telling why).
    bool replace(const std::string& from, const std::string& to) const noexcept;
    void replace_or_throw(const std::string& from, const std::string& to) const;
    // The entries of the folder, in the order the system lists them, without "." and "..".
    std::vector<FolderEntry> list() const;

private:
    struct Traits {
        using handle_type = SystemHandle;
        static SystemHandle empty() noexcept { return SystemHandleTraits::empty(); }
        static bool valid(SystemHandle h) noexcept { return SystemHandleTraits::valid(h); }
        static void close(SystemHandle h) noexcept;
    };
    UniqueHandle<Traits> handle_;
    std::string path_;
};

// One file a part of the program keeps for its whole life: a name in a folder object of its own
// (a second handle, OwnFolder::again()), or a path text for a file a person names, a test's file or
// the window's. Moved, never copied.
class OwnFile {
public:
    OwnFile() = default;
    static OwnFile in(const OwnFolder& folder, const std::string& name);
    static OwnFile by_path(const std::string& path);

    // Where util's calls on the file go; with `suffix`, on the file of that name beside it
    // ("config.json" + ".tmp").
    FilePlace place(const std::string& suffix = {}) const;
    // The text messages name it by.
    const std::string& text() const noexcept { return text_; }
    // The folder it is in: none for a path text.
    const OwnFolder* folder() const noexcept { return folder_ ? &folder_ : nullptr; }

private:
    OwnFolder folder_;
    std::string name_;
    std::string text_;
};

}  // namespace kestrelink
