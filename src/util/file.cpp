#include "util/file.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "util/conversions.h"
#include "util/errors.h"
#include "util/file_open.h"
#include "util/file_replace.h"
#include "util/file_writer.h"
#include "util/random.h"
#include "util/system_file.h"
#include "util/text.h"

namespace kestrelink {

namespace {

// The read range of tail_file allows this many bytes per line.
constexpr unsigned long long TAIL_BYTES_PER_LINE = 300;
// A name taken by chance is drawn again; past this many draws something else is wrong.
constexpr int TEMPORARY_DRAWS = 8;

// A new file made exclusively at the name `next` gives, drawn again while the name is taken (a
// name taken by chance, or again by someone else). Exclusive creation refuses a name that exists,
// so a file or link planted under it is never written through. `mode`: create_new or
// create_owner_only or create_roles_only. Errors name `subject`, the new file when it is empty.
template <class NextName>
FileWriter made_exclusively(NextName next, OpenMode mode, const std::string& subject) {
    // (`next` answers a path text or a place; both open the same way.)
    for (int draw = 1;; ++draw) {
        try {
            return FileWriter(next(), mode, subject);
        } catch (const OsError& e) {
            if (e.code != EEXIST || draw == TEMPORARY_DRAWS) throw;
        }
    }
}

// The random part of a temporary's name is this many bytes, in hex digits.
constexpr size_t TEMPORARY_RANDOM_BYTES = 6;
constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";

std::string random_part() {
    return hex_encode(random_bytes(TEMPORARY_RANDOM_BYTES));
}

// A new file "<prefix><random><suffix>" that nobody else has open.
FileWriter create_new(const std::string& prefix, const std::string& suffix, OpenMode mode = OpenMode::create_new,
                      const std::string& subject = {}) {
    return made_exclusively([&] { return prefix + random_part() + suffix; }, mode, subject);
}

// A new file under the fixed name `temporary`. What stands there goes first, a temporary an
// earlier run left or a link someone planted (the link itself, never what it leads to), each
// time the name is found taken. A folder there is no temporary: it stays, and the save fails.
FileWriter fresh_temporary(const FilePlace& temporary, OpenMode mode, const std::string& subject) {
    return made_exclusively(
        [&] {
            remove_file_quietly(temporary);
            return temporary;
        },
        mode, subject);
}

// The bytes from where the last `lines` lines may start to the end the file had when it was
// measured; none on any file error.
std::optional<std::string> read_tail(const FilePlace& place, long long lines) {
    const std::optional<MeasuredFile> own = open_own_measured(place);
    if (!own) return std::nullopt;
    std::FILE* const f = own->file.get();
    const unsigned long long size = own->size;
    const auto n = static_cast<unsigned long long>(lines);
    // Compared before multiplying: a huge count must not wrap around to a small range.
    const unsigned long long start = n > size / TAIL_BYTES_PER_LINE ? 0 : size - n * TAIL_BYTES_PER_LINE;
    if (!seek_file(f, static_cast<long long>(start))) return std::nullopt;
    std::string bytes(size - start, '\0');
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    if (std::ferror(f)) return std::nullopt;
    bytes.resize(got);  // the file may have shrunk since it was measured
    return bytes;
}

}  // namespace

void remove_file_quietly(const std::string& path) noexcept {
    try {
        remove_file_quietly(FilePlace::of_path(path));
    } catch (...) {
    }
}

void remove_file_quietly(const FilePlace& place) noexcept {
    try {
        remove_file(place);
    } catch (...) {
    }
}

std::string read_file(const std::string& path) {
    // Windows refuses to open a folder, in its own words; Linux opens one, and its first read
    // says it is a folder (EISDIR).
    return SystemFile::open(path, OpenMode::read).read_all();
}

std::string read_own_file(const std::string& path) {
    return read_own_file(FilePlace::of_path(path));
}

std::string read_own_file(const FilePlace& place) {
    return SystemFile::open(place, OpenMode::read_own).read_all();
}

std::optional<MeasuredFile> open_own_measured(const std::string& path) noexcept {
    try {
        return open_own_measured(FilePlace::of_path(path));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<MeasuredFile> open_own_measured(const FilePlace& place) noexcept {
    MeasuredFile own{File(open_utf8(place, OpenMode::read_own))};
    if (!own.file || !measure_file(own.file.get(), own.size)) return std::nullopt;
    return own;
}

void write_file_atomic(const std::string& path, std::string_view bytes, const AtomicWrite& how) {
    FileReplacement out(path, how);
    out.write(bytes);
    out.finish();
}

void write_file_atomic(const FilePlace& place, std::string_view bytes, const AtomicWrite& how) {
    FileReplacement out(place, how);
    out.write(bytes);
    out.finish();
}

FileReplacement::FileReplacement(const std::string& path, const AtomicWrite& how) : place_(FilePlace::of_path(path)) {
    start(how.temporary.empty() ? std::nullopt : std::optional<FilePlace>(FilePlace::of_path(how.temporary)), how);
}

FileReplacement::FileReplacement(const FilePlace& place, const AtomicWrite& how) : place_(place) {
    start(how.temporary.empty() ? std::nullopt : std::optional<FilePlace>(place.beside(how.temporary)), how);
}

void FileReplacement::start(const std::optional<FilePlace>& fixed, const AtomicWrite& how) {
    // The temporary is gone by the time anyone reads an error: it names the file it stood for.
    const OpenMode mode = how.roles_only   ? OpenMode::create_roles_only
                          : how.owner_only ? OpenMode::create_owner_only
                                           : OpenMode::create_new;
    const std::string& subject = place_.subject();
    if (fixed) {
        out_.emplace(fresh_temporary(*fixed, mode, subject));
        temporary_ = *fixed;
        return;
    }
    FilePlace drawn = place_;
    out_.emplace(made_exclusively(
        [&] {
            drawn = place_.with_suffix("." + random_part() + std::string(TEMPORARY_SUFFIX));
            return drawn;
        },
        mode, subject));
    temporary_ = drawn;
}

FileReplacement::~FileReplacement() {
    drop();
}

void FileReplacement::write(std::string_view bytes) {
    try {
        out_->write(bytes);
    } catch (...) {
        drop();
        throw;
    }
}

void FileReplacement::seek(uint64_t offset) {
    try {
        out_->seek(offset);
    } catch (...) {
        drop();
        throw;
    }
}

void FileReplacement::finish() {
    try {
        out_->finish();
    } catch (...) {
        drop();
        throw;
    }
    out_.reset();
    const FilePlace temporary = *std::exchange(temporary_, std::nullopt);
    move_into_place(temporary, place_);
}

void FileReplacement::drop() noexcept {
    out_.reset();
    if (temporary_) remove_file_quietly(*std::exchange(temporary_, std::nullopt));
}

void move_into_place(const std::string& temporary, const std::string& path) {
    move_into_place(FilePlace::of_path(temporary), FilePlace::of_path(path));
}

void move_into_place(const FilePlace& temporary, const FilePlace& place) {
    try {
        replace_file_or_throw(temporary, place);
    } catch (...) {
        remove_file_quietly(temporary);
        throw;
    }
}

bool is_temporary_name(std::string_view name, std::string_view file) {
    const size_t digits = 2 * TEMPORARY_RANDOM_BYTES;
    if (name.size() != file.size() + 1 + digits + TEMPORARY_SUFFIX.size()) return false;
    if (!name.starts_with(file) || name[file.size()] != '.' || !name.ends_with(TEMPORARY_SUFFIX)) return false;
    const std::string_view random = name.substr(file.size() + 1, digits);
    // Only the digits hex_encode writes: a name of another form was never one of these.
    return random.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void make_parent_folder(const std::string& path) {
    make_folders(utf8_of(path_from_utf8(path).parent_path()));
}

std::optional<OsError> keep_bad_copy(const std::string& path) {
    return keep_bad_copy(FilePlace::of_path(path));
}

std::optional<OsError> keep_bad_copy(const FilePlace& place) {
    const FilePlace copy = place.with_suffix(".bad");
    try {
        // Through a temporary that takes the copy's place only once it holds every byte: a disk
        // that fills up meanwhile leaves the older copy or none, never one cut short. Only the owner
        // may read it: it holds what the file held, a password or a client key among it.
        write_file_atomic(copy, read_own_file(place), {.owner_only = true});
        return std::nullopt;
    } catch (const OsError& e) {
        // The caller names the copy already; a source that could not be read is named.
        std::string text = e.what();
        const std::string named = ": '" + copy.subject() + "'";
        if (text.ends_with(named)) text.resize(text.size() - named.size());
        return OsError(e.code, e.windows_code, text);
    }
}

std::string write_new_file(const std::string& prefix, const std::string& suffix, std::string_view bytes) {
    std::optional<FileWriter> out(create_new(prefix, suffix));
    const std::string name = out->path();
    try {
        out->write(bytes);
        out->finish();
    } catch (...) {
        out.reset();
        remove_file_quietly(name);
        throw;
    }
    return name;
}

void append_file(const std::string& path, std::string_view bytes) {
    append_file(FilePlace::of_path(path), bytes);
}

void append_file(const FilePlace& place, std::string_view bytes) {
    FileWriter out(place, OpenMode::append);
    out.write(bytes);
    out.finish();
}

std::string tail_file(const std::string& path, long long lines) {
    try {
        return tail_file(FilePlace::of_path(path), lines);
    } catch (...) {
        return "";
    }
}

std::string tail_file(const FilePlace& place, long long lines) {
    if (lines <= 0) return "";
    const std::optional<std::string> bytes = read_tail(place, lines);
    if (!bytes) return "";
    const std::vector<std::string> all = splitlines(decode_utf8_lossy(*bytes));
    const size_t first = all.size() - std::min(all.size(), static_cast<size_t>(lines));
    std::string out;
    for (size_t i = first; i < all.size(); ++i) {
        if (i != first) out += "\n";
        out += all[i];
    }
    return out;
}

}  // namespace kestrelink
