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
//   MovedAsideWarning moved;  // logs what was moved aside when it goes, however the scope ends
//   FolderHandle data = FolderHandle::own(DATA_DIR(), NotOwn::move_aside, &moved.list);
//   FolderHandle drivers = data.own_folder(DRIVERS_FOLDER, NotOwn::refuse);  // PermissionError if not
//
// Names are single components (no "/" or "\", not "", "." or ".."); anything else is refused
// with OsError EINVAL. A link at a name fails with OsError ELOOP; every other failure is an
// OsError naming the path, cut to a readable length (names may come from elsewhere).
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/native_handle.h"
#include "util/errors.h"
#include "util/own_folder.h"
#include "util/system_file.h"

namespace kestrelink::platform {

// A file this process opened for writing, written from its start, each write checked
// (util/system_file.h); the handle is closed quietly when the object goes.
class OpenFile {
public:
    OpenFile(OpenFile&& o) noexcept = default;
    OpenFile& operator=(OpenFile&&) = delete;
    OpenFile(const OpenFile&) = delete;

    void write(std::string_view bytes) { file_.write(bytes); }
    uint64_t written() const { return file_.written(); }

protected:
    explicit OpenFile(SystemFile file) noexcept : file_(std::move(file)) {}
    ~OpenFile() = default;
    SystemFile file_;  // its subject: the path, cut for messages
};

// A new regular file. It counts once close() returned: measured through its handle, it holds
// every byte written, and the close went through (SystemFile::finish); else close() throws, a
// full disk as OsError ENOSPC (ERROR_DISK_FULL on Windows) naming the file. A file that could not
// be finished so, or that goes unfinished, is taken away again: no half file is ever left to be
// taken for the whole one.
class NewFile : public OpenFile {
public:
    NewFile(NewFile&& o) noexcept;
    ~NewFile();
    void close();

private:
    friend class FolderHandle;
    NewFile(SystemFile file, native_handle folder, std::string name) noexcept
        : OpenFile(std::move(file)), folder_(folder), name_(std::move(name)) {}
    void take_away() noexcept;
    // Linux takes the name away in its folder, which the file holds a handle of its own on
    // (`folder_`); Windows through the file's own handle, opened to be removed, and keeps neither.
    native_handle folder_;
    std::string name_;
};

// A file without a name in a folder: no one else can open it, and the system removes it when
// the last handle to it is closed.
class UnnamedFile : public OpenFile {
public:
    // A new stream reading the file from its start; the caller closes it. The file lives on
    // while the stream is open, also after this object is gone. The file must hold every byte
    // written first (SystemFile::check_whole): a full disk is said as close() says it.
    std::FILE* read_stream() const;

private:
    friend class FolderHandle;
    explicit UnnamedFile(SystemFile file) noexcept : OpenFile(std::move(file)) {}
};

// What is done with a folder that should be the program's own and is not: a link (a junction) in
// its place, another owner, or rights that let others change it. Such a folder is never made the
// program's own in place: whoever opened it before keeps the rights their handle was granted, and
// what they put inside keeps its owner.
enum class NotOwn {
    // Moved aside by its handle (a link as itself, never its target; so is anything else that
    // stands at the name) to a new name beside it,
    // "<name>.чужая-<random>", which replaces nothing; the move is logged as a WARNING at once
    // (util/log.h), before anything else happens. A new folder is made in its place by this
    // process with the program's owner and rights, and the regular files of the old one that are
    // the program's own (read_own_file) are copied into it, nothing else; a file that cannot be
    // copied is left out and named with the reason, and the rest goes on. A folder whose rights
    // cannot be read is moved aside as well. A folder that cannot even be opened to be judged
    // (someone holds it without letting others in), a move that fails (someone holds the folder
    // without letting it be moved, a mount point), or a folder that someone else makes anew each
    // time it was moved aside, is a PermissionError naming the path and why, and nothing in that
    // folder is used.
    move_aside,
    // PermissionError naming the path and why: others may change it, or its rights cannot be read
    // (OsError ENOTDIR for what is no folder at all, and the system's OsError for what cannot be
    // opened); nothing is changed.
    refuse,
};

// A folder found in others' hands and moved aside: where it was (and where the new one is), where
// it lies now, the names of the files copied from it into the new one, and the program's own files
// that were not copied, each with the reason (one that others could not read included; an empty
// name: its names could not be listed). The names are as the file system gave them.
struct MovedAside {
    struct Skipped {
        std::string name;
        std::string reason;
    };
    std::string path;
    std::string aside;
    std::vector<std::string> carried;
    std::vector<Skipped> skipped;
};

// What a moved folder's new name begins with after its old name.
inline constexpr const char* ASIDE_MARK = ".чужая-";

// The one warning about folders moved aside, each with its new name and what was carried over:
// "Папки, которые мог менять не только администратор, убраны в сторону и сделаны заново:
// <path> → <aside> (перенесено: config.json, jobs.jsonl); <path> → <aside> (перенесено: ничего;
// не перенесено: jobs.jsonl — <reason>)". Paths, names and reasons keep to the one line
// (util/text.h one_line): a user chose the names.
std::string moved_aside_text(const std::vector<MovedAside>& moved);

// The folders moved aside while a scope runs, named in the one warning (moved_aside_text) when
// it ends, however it ends: a later step that fails does not make a move forgotten.
class MovedAsideWarning {
public:
    MovedAsideWarning() = default;
    MovedAsideWarning(const MovedAsideWarning&) = delete;
    MovedAsideWarning& operator=(const MovedAsideWarning&) = delete;
    ~MovedAsideWarning();

    // What own() and own_folder() add to.
    std::vector<MovedAside> list;

    // The warning's text ("" when nothing was moved), for a caller that logs it itself later;
    // what was taken is not logged again when the guard goes.
    std::string take_text();
};

// The text of the refusal: a folder that someone other than an administrator may replace or change.
std::string not_own_text(const std::string& path);

class FolderHandle {
public:
    // `path`, created with its missing parents, reached the ordinary way (links followed).
    static FolderHandle open_trusted(const std::string& path);
    // The folder `folder` holds, through a second handle of its own on it: a folder of the
    // program's own that a role holds and passes on (util/own_folder.h), never reached by name.
    static FolderHandle of(const OwnFolder& folder);
    // The folder that holds `path` (the current folder for a bare name), reached the ordinary
    // way and never created, and the last name of `path`, for the calls below.
    static std::pair<FolderHandle, std::string> open_parent(const std::string& path);

    // `path` as the program's own folder (own_folder); the folders above it are reached the
    // ordinary way and made when missing: they are the system's, or the place an administrator chose.
    // A role that holds its folder already passes it on (files(), of()) instead: by its path the
    // folder is found and judged anew.
    // On Windows the folder keeps its name while this handle lives: it is held without letting
    // anyone move or remove it, while another role of the program opens and uses it all the same.
    static FolderHandle own(const std::string& path, NotOwn not_own, std::vector<MovedAside>* moved = nullptr);

    FolderHandle(FolderHandle&& o) noexcept;
    FolderHandle& operator=(FolderHandle&&) = delete;
    FolderHandle(const FolderHandle&) = delete;
    ~FolderHandle();

    // The folder's path text as it was reached ("<parent>/<name>").
    const std::string& path() const { return path_; }
    // The same held folder as util's folder object (util/own_folder.h), through which every file
    // of the program's own in it is opened, written, renamed and removed. It lives as long as
    // this handle; OwnFolder::again() gives one that lives apart.
    const OwnFolder& files() const { return files_; }

    // The folder's own name, the last part of its path.
    std::string name() const;

    // The sub-folder `name`, created when missing; anything there but a folder is an error.
    FolderHandle folder(const std::string& name) const;
    // The sub-folder `name` as the program's own: made by this call with its owner and rights
    // (Linux: owner this process's user, mode 0755; Windows: owner Administrators and a protected
    // DACL, given in the call that makes it) when missing; one that is there is used when it is
    // the program's own, else moved aside or refused as `not_own` says. Each folder moved aside
    // is added to `moved` (when given).
    FolderHandle own_folder(const std::string& name, NotOwn not_own, std::vector<MovedAside>* moved = nullptr) const;
    // Whether `name` is a regular file of the program's own: no link, the program's owner and
    // rights, no second name. False when nothing is there or it cannot be told.
    bool own_file(const std::string& name) const;
    // Every byte of `name` when it is a regular file of the program's own (as own_file) that
    // others may read as they read the program's files (Ownership::others_may_read), judged and
    // read through the one handle it is opened with, so nothing put at the name meanwhile is read
    // in its place; none when it is not the program's own (nothing there included). One of the
    // program's own that others may not read is a PermissionError (owner_only_text): the program
    // never wrote it so, and a copy among its files would let them read it. OsError when it
    // cannot be opened, judged or read.
    std::optional<std::string> read_own_file(const std::string& name) const;
    // The text of that refusal.
    static std::string owner_only_text();
    // The folder's path as the system names the open folder now, every link above it resolved:
    // the text to hand to another program when everything on the way is the program's own.
    std::string final_path() const;
    // The folder as a child the program starts is handed it (DetachOptions::folder in
    // platform/processes.h), and the text by which that child names `name` in it: on Linux through
    // the descriptor it is given ("/dev/fd/N/<name>"), whatever stands at the folder's name by
    // now; on Windows the name this held folder keeps.
    SystemHandle system_handle() const;
    std::string child_path(const std::string& name) const;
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
    // Appends `bytes` to the regular file `name` of the program's own (own_file), made when missing
    // (Linux: mode 0644; Windows: the rights the folder gives): the name is opened once, a link
    // there never followed, and the open file itself is judged before anything is written, so
    // what is written lands in that file alone. A link, a folder or anything else that is no
    // regular file fails with OsError; a file of someone else's, open to others' changes or with
    // a second name, with PermissionError (not_own_file_text). The bytes have reached the file
    // when it returns.
    void append_own_file(const std::string& name, std::string_view bytes) const;
    // The text of that refusal: a file that someone other than an administrator may change.
    static std::string not_own_file_text(const std::string& path);
    // Whether anything exists at `name` (a link is not followed).
    bool exists(const std::string& name) const;
    // The names in the folder, in the order the file system lists them.
    std::vector<std::string> names() const;

private:
    FolderHandle(native_handle fd, std::string path);
    // Holds `fd` in place of the handle held so far, which is closed.
    void take(native_handle fd);
    std::string below(const std::string& name) const;

    // The steps of own_folder, one per system; the policy over them is written once.
    enum class Found { nothing, link, folder, other };
    // A new folder `name` made by this call as the program's own; none when something is there.
    std::optional<FolderHandle> make_own_folder(const std::string& name) const;
    // What is at `name`, opened as itself (a link is never followed) into `held`.
    Found hold(const std::string& name, std::optional<FolderHandle>& held) const;
    // One try of move_aside at the name `aside`: `moved`, the entry held lies there; `aside_taken`,
    // that name was taken already and nothing moved. The rest only where a move goes by the name
    // (Linux), when the name no longer gave the entry held (it went, or was exchanged meanwhile):
    // `not_held`, nothing of someone else's lies at `aside` (nothing moved, or what moved is back,
    // gone, or a folder of the program's own removed or left there with a warning); `mistaken`,
    // what moved is not the program's own and lies at `aside`; `exchanged`, what moved is back in
    // exchange for what took the name meanwhile, judged not the program's own, which lies at
    // `aside` now.
    enum class Renamed { moved, aside_taken, not_held, mistaken, exchanged };
    // What lies aside after move_aside, and how it came there (never `aside_taken` or `not_held`).
    struct Aside {
        std::string name;
        Renamed how;
    };
    // Moves the entry `name`, held as `held`, to a new name beside it that replaced nothing;
    // answers that name. `held` is then the handle the move went through, where that differs;
    // its path stays the one it was reached by. An entry the name gave in place of the one held
    // goes back only when it is a folder of the program's own (another start's, in use already);
    // one of someone else's stays aside, with nothing taken from it. Nothing standing at the name
    // is moved aside to put it back unless it was held and judged first, not the program's own:
    // of two folders of the program's own an empty one is removed, else the one at the name stays
    // and the one moved by mistake is left aside with a warning. None when nothing of someone
    // else's lies aside, nothing at the name gone included. Throws OsError when it cannot be moved.
    std::optional<Aside> move_aside(FolderHandle& held, const std::string& name) const;
    Renamed rename_aside(FolderHandle& held, const std::string& name, const std::string& aside) const;
    // The system's form of an error whose meaning is the program's own (ENOTDIR, ELOOP, EINVAL …).
    static OsError meaning_error(int code, const std::string& path);
    NewFile make_file(const std::string& name, bool remove_link) const;
    native_handle fd_;  // files_'s handle, which owns it
    std::string path_;
    OwnFolder files_;
};

}  // namespace kestrelink::platform
