// The folder object's calls that every system shares: each is util/file.h's call on the place
// of one name in the held folder.
#include "util/own_folder.h"

#include <cerrno>
#include <utility>

#include "util/errors.h"
#include "util/file_replace.h"

namespace kestrelink {

namespace {

// Keeps a name from leading out of the folder: a separator or ".." would let it reach another one.
// A backslash is an ordinary character outside Windows.
bool one_component(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
#ifdef _WIN32
    return name.find_first_of("\\/") == std::string_view::npos;
#else
    return name.find('/') == std::string_view::npos;
#endif
}

}  // namespace

OwnFolder::OwnFolder(SystemHandle handle, std::string path) noexcept : handle_(handle), path_(std::move(path)) {}

std::string OwnFolder::path_of(std::string_view name) const {
#ifdef _WIN32
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    std::string out = path_;
    // "/data" and "/data/" both give "/data/x" for "x", and an empty path gives the bare name.
    if (!out.empty() && out.back() != separator && out.back() != '/') out += separator;
    out += name;
    return out;
}

// The gate the calls on a name pass through. The name is checked before the handle, so a bad name
// on an empty folder object is EINVAL, not EBADF.
FilePlace OwnFolder::place(const std::string& name) const {
    if (!one_component(name)) throw os_error(EINVAL, path_of(name));
    if (!handle_.valid()) throw os_error(EBADF, path_of(name));
    return FilePlace(handle_.get(), name, path_of(name));
}

SystemFile OwnFolder::open(const std::string& name, OpenMode mode) const {
    return SystemFile::open(place(name), mode);
}

File OwnFolder::open_stream(const std::string& name, OpenMode mode) const {
    return open_file(place(name), mode);
}

std::string OwnFolder::read_own(const std::string& name) const {
    return read_own_file(place(name));
}

std::optional<MeasuredFile> OwnFolder::open_own_measured(const std::string& name) const noexcept {
    try {
        // The qualified name picks the free function, which the member of the same name hides
        // here.
        return kestrelink::open_own_measured(place(name));
    } catch (...) {
        // place() throws on a bad name or an empty folder object, and an exception leaving a
        // noexcept function would end the process.
        return std::nullopt;
    }
}

void OwnFolder::write_file_atomic(const std::string& name, std::string_view bytes, const AtomicWrite& how) const {
    kestrelink::write_file_atomic(place(name), bytes, how);
}

FileReplacement OwnFolder::replacement(const std::string& name, const AtomicWrite& how) const {
    return FileReplacement(place(name), how);
}

void OwnFolder::append_file(const std::string& name, std::string_view bytes) const {
    kestrelink::append_file(place(name), bytes);
}

std::string OwnFolder::tail_file(const std::string& name, long long lines) const noexcept {
    try {
        return kestrelink::tail_file(place(name), lines);
    } catch (...) {
        return "";
    }
}

std::optional<OsError> OwnFolder::keep_bad_copy(const std::string& name) const {
    return kestrelink::keep_bad_copy(place(name));
}

void OwnFolder::remove_file(const std::string& name) const {
    kestrelink::remove_file(place(name));
}

void OwnFolder::remove_file_quietly(const std::string& name) const noexcept {
    try {
        kestrelink::remove_file(place(name));
    } catch (...) {
    }
}

std::optional<FileFacts> OwnFolder::file_facts(const std::string& name) const {
    return kestrelink::file_facts(place(name));
}

// A name that place() refuses throws here too; it is not answered with false.
bool OwnFolder::exists(const std::string& name) const {
    return file_facts(name).has_value();
}

// Both names resolve against the one held handle, so the rename cannot leave this folder.
bool OwnFolder::replace(const std::string& from, const std::string& to) const noexcept {
    try {
        return replace_file(place(from), place(to));
    } catch (const OsError& e) {
        // Errors thrown by place() are turned into errno, so the caller reads one kind of failure:
        // "a/b" as either name gives false with EINVAL.
        errno = e.code;
    } catch (...) {
        errno = ENOMEM;
    }
    return false;
}

void OwnFolder::replace_or_throw(const std::string& from, const std::string& to) const {
    replace_file_or_throw(place(from), place(to));
}

OwnFile OwnFile::in(const OwnFolder& folder, const std::string& name) {
    OwnFile out;
    // Called only for its checks, its result dropped: a bad name or an empty folder object fails
    // here and not at the first use of the file.
    folder.place(name);  // refuses what is no single name
    // A handle of its own lets the file outlive the folder object it was made from.
    out.folder_ = folder.again();
    out.name_ = name;
    out.text_ = folder.path_of(name);
    return out;
}

// The folder stays empty, which is how place() later tells a path text from a name in a folder.
OwnFile OwnFile::by_path(const std::string& path) {
    OwnFile out;
    out.name_ = path;
    out.text_ = path;
    return out;
}

FilePlace OwnFile::place(const std::string& suffix) const {
    // The suffix is joined before the check, so the whole name must still be a single component:
    // "config.json" with ".tmp" is checked as "config.json.tmp".
    if (folder_) return folder_.place(name_ + suffix);
    return FilePlace::of_path(name_ + suffix);
}

}  // namespace kestrelink
