#include "util/zip.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/own_folder.h"
#include "util/text.h"
#include "util/time_text.h"
#include "util/zip_source.h"
#include "util/zip_system.h"

namespace kestrelink {

namespace {

struct ZipErrorHolder {
    zip_error_t error;
    explicit ZipErrorHolder(int code) { zip_error_init_with_code(&error, code); }
    ~ZipErrorHolder() { zip_error_fini(&error); }
};

// A system failure keeps its error number, in the system's own words, so the caller sees it as
// one, on the archive's path; the rest is a broken or foreign archive, told with `what`.
[[noreturn]] void fail(const std::string& path, const std::string& what, zip_error_t* error) {
    if (zip_error_system_type(error) == ZIP_ET_SYS) {
        int code = zip_error_code_system(error);
        throw zip_system_error(code ? code : EIO, path);
    }
    if (zip_error_code_zip(error) == ZIP_ER_NOENT) throw zip_system_error(ENOENT, path);
    throw RuntimeError(what + ": " + zip_error_strerror(error));
}

// ZIP times are local MS-DOS times; outside their range libzip would store a wrong date (before
// 1980 it keeps month and day, after 2107 the year wraps).
std::time_t clamp_to_dos(std::time_t t) {
    static const std::time_t first = std::chrono::system_clock::to_time_t(local_wall_time(1980, 1, 1, 0, 0, 0));
    static const std::time_t last = std::chrono::system_clock::to_time_t(local_wall_time(2107, 12, 31, 23, 59, 58));
    return std::clamp(t, first, last);
}

// A file gone since it was listed is named in the system's words: the open says why.
FileFacts facts_of(const std::string& path) {
    const std::optional<FileFacts> facts = file_facts(path);
    if (facts) return *facts;
    open_file(path, OpenMode::read);
    throw os_error(ENOENT, path);
}

std::time_t mtime_of(const FileFacts& facts) {
    return std::chrono::system_clock::to_time_t(facts.modified);
}

// How an archive's name or path appears in messages.
std::string shown(const std::string& name) {
    return cp_shorten(name, NAME_CUT);
}

std::vector<ZipEntry> list_entries(zip_t* za, const std::string& path) {
    std::vector<ZipEntry> entries;
    zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) < 0) {
            fail(path, "не удалось прочитать архив " + path, zip_get_error(za));
        }
        ZipEntry e;
        e.name = (st.valid & ZIP_STAT_NAME) ? st.name : "";
        e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        e.mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
        entries.push_back(std::move(e));
    }
    return entries;
}

// libzip removes an archive that has no entries instead of writing one, so the bare end record
// is written here.
void write_empty_zip(const FilePlace& path, std::string_view comment) {
    std::string bytes("PK\x05\x06", 4);
    bytes.append(16, '\0');
    bytes.push_back(static_cast<char>(comment.size() & 0xFF));
    bytes.push_back(static_cast<char>(comment.size() >> 8));
    bytes.append(comment);
    write_file_atomic(path, bytes);
}

// Writes the archive, which takes the place of `place` once whole; failures speak of its path.
void write_archive(const FilePlace& place, const std::vector<ZipInput>& files, std::string_view comment) {
    const std::string& path = place.subject();
    const std::string what = "не удалось записать архив " + path;
    // The archive goes through the program's own file calls, into a new file beside `place` that
    // takes its place once written whole (util/file.h FileReplacement): in a held folder, through
    // the held handle. Its first failure is said in the system's own words.
    std::optional<OsError> unwritten;
    ZipErrorHolder opening(ZIP_ER_OK);
    zip_source_t* out = zip_replacement_source(place, unwritten, &opening.error);
    if (!out) fail(path, what, &opening.error);
    zip_t* za = zip_open_from_source(out, ZIP_CREATE | ZIP_TRUNCATE, &opening.error);
    if (!za) {
        zip_source_free(out);
        fail(path, what, &opening.error);
    }
    // The first file that could not be read, named in its own words; libzip knows only a number.
    // Declared before the archive, whose sources refer to it until they are freed.
    std::optional<OsError> unread;
    // Until zip_close succeeds the archive is discarded on every way out, leaving `into` empty.
    std::unique_ptr<zip_t, void (*)(zip_t*)> open_archive(za, zip_discard);
    for (const ZipInput& f : files) {
        const bool folder = f.name.ends_with('/');
        const std::optional<FileFacts> facts =
            folder && f.path.empty() ? std::nullopt : std::optional<FileFacts>(facts_of(f.path));
        std::time_t mtime = facts ? clamp_to_dos(mtime_of(*facts)) : std::time(nullptr);
        zip_int64_t index;
        if (folder) {
            index = zip_dir_add(za, f.name.c_str(), ZIP_FL_ENC_UTF_8);
            if (index < 0) fail(path, what, zip_get_error(za));
        } else {
            zip_source_t* src = zip_file_source(za, f.path, *facts, unread);
            if (!src) fail(path, what, zip_get_error(za));
            index = zip_file_add(za, f.name.c_str(), src, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(src);
                fail(path, what, zip_get_error(za));
            }
        }
        auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 0) < 0 || zip_file_set_mtime(za, i, mtime, 0) < 0) {
            fail(path, what, zip_get_error(za));
        }
    }
    if (!comment.empty() &&
        zip_set_archive_comment(za, comment.data(), static_cast<zip_uint16_t>(comment.size())) < 0) {
        fail(path, what, zip_get_error(za));
    }
    // The files are read here, one open at a time, and the archive written.
    if (zip_close(za) < 0) {
        if (unread) throw *unread;
        if (unwritten) throw *unwritten;
        fail(path, what, zip_get_error(za));
    }
    open_archive.release();
}

}  // namespace

void write_zip(const std::string& path, const std::vector<ZipInput>& files, std::string_view comment) {
    write_zip(FilePlace::of_path(path), files, comment);
}

void write_zip(const OwnFolder& folder, const std::string& name, const std::vector<ZipInput>& files,
               std::string_view comment) {
    write_zip(folder.place(name), files, comment);
}

void write_zip(const FilePlace& place, const std::vector<ZipInput>& files, std::string_view comment) {
    if (comment.size() > 0xFFFF)
        throw RuntimeError("не удалось записать архив " + place.subject() + ": слишком длинный комментарий");
    if (files.empty()) return write_empty_zip(place, comment);
    // The archive takes the place of `place` the way every file does (util/file_replace.h).
    write_archive(place, files, comment);
}

struct ZipReader::Impl {
    zip_t* za = nullptr;
    std::string path;
    ~Impl() {
        if (za) zip_discard(za);
    }
};

ZipReader::ZipReader(const std::string& path) : impl_(std::make_unique<Impl>()) {
    impl_->path = shown(path);
    int code = 0;
    errno = 0;
    impl_->za = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!impl_->za) {
        ZipErrorHolder holder(code);
        if (zip_error_system_type(&holder.error) == ZIP_ET_SYS && errno) throw os_error(errno, impl_->path);
        fail(impl_->path, "не удалось прочитать архив " + impl_->path, &holder.error);
    }
    entries_ = list_entries(impl_->za, impl_->path);
}

ZipReader::ZipReader(std::FILE* stream, const std::string& name, const ZipLimits& limits)
    : impl_(std::make_unique<Impl>()) {
    impl_->path = shown(name);
    const std::string what = "не удалось прочитать архив " + impl_->path;
    try {
        measure_zip_directory(stream, impl_->path, limits);
    } catch (...) {
        std::fclose(stream);
        throw;
    }
    ZipErrorHolder holder(ZIP_ER_OK);
    zip_source_t* src = zip_source_filep_create(stream, 0, -1, &holder.error);
    if (!src) {
        std::fclose(stream);
        fail(impl_->path, what, &holder.error);
    }
    impl_->za = zip_open_from_source(src, ZIP_RDONLY, &holder.error);
    if (!impl_->za) {
        zip_source_free(src);  // closes the stream
        fail(impl_->path, what, &holder.error);
    }
    entries_ = list_entries(impl_->za, impl_->path);
}

ZipReader::~ZipReader() = default;

std::string ZipReader::comment() const {
    int len = 0;
    const char* c = zip_get_archive_comment(impl_->za, &len, ZIP_FL_ENC_RAW);
    return c ? std::string(c, static_cast<size_t>(len)) : std::string();
}

std::string ZipReader::read(size_t index) const {
    std::string out;
    read_to(index, [&](std::string_view bytes) { out += bytes; });
    return out;
}

void ZipReader::read_to(size_t index, const std::function<void(std::string_view)>& sink) const {
    const std::string what = "не удалось прочитать архив " + impl_->path;
    zip_file_t* zf = zip_fopen_index(impl_->za, index, 0);
    if (!zf) fail(impl_->path, what, zip_get_error(impl_->za));
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> open_entry(zf, zip_fclose);
    std::vector<char> buf(65536);
    for (;;) {
        zip_int64_t got = zip_fread(zf, buf.data(), buf.size());
        if (got < 0) fail(impl_->path, what, zip_file_get_error(zf));
        if (got == 0) break;
        sink(std::string_view(buf.data(), static_cast<size_t>(got)));
    }
}

void ZipReader::extract(size_t index, const std::string& dest) const {
    const ZipEntry& e = entries_.at(index);
    if (!e.name.empty() && e.name.back() == '/') return make_folders(dest);
    make_parent_folder(dest);
    FileReplacement out(dest);
    read_to(index, [&](std::string_view bytes) { out.write(bytes); });
    out.finish();
}

}  // namespace kestrelink
