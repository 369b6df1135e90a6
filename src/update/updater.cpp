#include "update/updater.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include "common/constants.h"
#include "platform/elevation.h"
#include "platform/folder_handle.h"
#include "platform/http_client.h"
#include "platform/processes.h"
#include "platform/threads.h"
#include "update/ed25519.h"
#include "util/clock.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/http_client.h"
#include "util/lasting.h"
#include "util/log.h"
#include "util/random.h"
#include "util/sha.h"
#include "util/system_file.h"
#include "util/text.h"
#include "util/time_text.h"
#include "util/unicode_regex.h"

namespace kestrelink {

using platform::FolderHandle;

namespace {

constexpr const char* MISMATCH = "скачанный файл не сходится с манифестом";
constexpr const char* INSTALL_LOG = "установка.log";
constexpr std::chrono::seconds INSTALLER_TIMEOUT{600};
constexpr std::chrono::seconds EXIT_DELAY{3};

// Every download gets a folder of its own in the updates folder: this prefix and random letters
// and digits.
constexpr std::string_view DOWNLOAD_PREFIX = "загрузка-";
constexpr size_t NAME_RANDOM = 12;
constexpr int NAME_TRIES = 8;

// The service's update thread may still check while the process ends.
const Regex& file_re() {
    static Lasting<Regex> re(FILE_RE, false);
    return re.get();
}

HttpRequest feed_request(const std::string& url, std::chrono::seconds timeout, size_t max_size,
                         std::chrono::seconds deadline) {
    HttpRequest r;
    r.url = url;
    r.headers = {{"User-Agent", "Kestrelink-updater"}, {"Cache-Control", "no-cache"}};
    r.timeout = clock().scaled(timeout);
    r.deadline = clock().scaled(deadline);
    r.max_size = max_size;
    r.follow_redirects = true;
    return r;
}

std::string manifest_text(const Json& manifest, const char* key) {
    if (!manifest.contains(key)) throw LookupError::key(key);
    return json_text(manifest.at(key));
}

long long field_size(const Json& manifest) {
    if (!manifest.contains("size")) throw LookupError::key("size");
    return to_int(manifest.at("size"));
}

std::string ascii(const std::string& bytes, const char* what) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80) throw ValidationError(fmt::format("{}: байт 0x{:02x} в позиции {} — не ASCII", what, b, i));
    }
    return bytes;
}

std::string now_text() {
    return local_minute_text(clock().wall_now());
}

std::string path_in(const FolderHandle& folder, const std::string& name) {
    return utf8_of(path_from_utf8(folder.path()) / path_from_utf8(name));
}

bool download_name(const std::string& name) {
    return name.size() > DOWNLOAD_PREFIX.size() && name.starts_with(DOWNLOAD_PREFIX) &&
           name.find_first_not_of(NAME_CHARS, DOWNLOAD_PREFIX.size()) == std::string::npos;
}

// A new folder for one download, made by this very call with its owner and rights given as it
// is made: nothing lies beside the installer but what the updater puts there, and no name that
// someone took or blocked in the updates folder before is ever needed. A process with the
// administrators' rights makes it theirs alone (on Linux its user's alone). On Windows a window
// run by a user without those rights could not write into such a one; it makes the folder with
// the program's own rights, which include that user, under a name that nobody has taken (only the
// program and the administrators may add to the updates folder).
FolderHandle new_download_folder(const FolderHandle& dir) {
    if (platform::elevation().is_admin()) return dir.private_folder(std::string(DOWNLOAD_PREFIX));
    for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
        const std::string name = std::string(DOWNLOAD_PREFIX) + random_choice(NAME_CHARS, NAME_RANDOM);
        if (!dir.exists(name)) return dir.own_folder(name, platform::NotOwn::refuse);
    }
    throw os_error(EEXIST, dir.path());
}

// The download folder that the updater made earlier at `name`, told by the name it gives them
// and, through the handle, by its owner and rights; nullopt for anything else, whoever made it.
std::optional<FolderHandle> earlier_folder(const FolderHandle& dir, const std::string& name) {
    if (!download_name(name)) return std::nullopt;
    try {
        return dir.own_folder(name, platform::NotOwn::refuse);
    } catch (const PermissionError&) {
    } catch (const OsError&) {
    }
    return std::nullopt;
}

// The state with the accepted manifest, which only a successful check adds, before `available`.
Json state_json(const UpdateState& st, const Json& manifest) {
    Json j = to_json(st);
    if (manifest.is_null()) return j;
    j.erase("available");
    j["manifest"] = manifest;
    if (st.available) j["available"] = *st.available;
    return j;
}

// SHA-256 of what `f` holds from its position to its end, read in pieces of 1 MiB; a failed read
// throws naming `path`.
std::string sha_of(std::FILE* f, const std::string& path) {
    Sha256 h;
    std::string buf(1 << 20, '\0');
    while (true) {
        const size_t n = std::fread(buf.data(), 1, buf.size(), f);
        h.update(std::string_view(buf.data(), n));
        if (n < buf.size()) {
            if (std::ferror(f)) throw os_error(errno, path);
            break;
        }
    }
    return h.hex_digest();
}

}  // namespace

std::vector<uint64_t> vtuple(std::string_view v) {
    std::vector<uint64_t> out;
    size_t start = 0;
    while (true) {
        const size_t dot = v.find('.', start);
        const std::string_view part = v.substr(start, dot == std::string_view::npos ? v.npos : dot - start);
        uint64_t value = 0;
        const bool digits = !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
        if (digits) {
            const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
            if (ec == std::errc::result_out_of_range) value = std::numeric_limits<uint64_t>::max();
        }
        out.push_back(value);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

std::string _get(const std::string& url, std::chrono::seconds timeout, size_t max_size, std::chrono::seconds deadline) {
    const HttpReply reply = platform::http_client().get(feed_request(url, timeout, max_size, deadline));
    return ok_body(reply, url);
}

std::string _sha(const std::string& path) {
    return sha_of(open_file(path, OpenMode::read).get(), path);
}

Updater::Updater(std::string current, const OwnFolder& data, const std::string& feed, std::string public_key)
    : Updater(std::move(current), data.again(), data.path_of(UPDATES_FOLDER), feed, std::move(public_key)) {}

Updater::Updater(std::string current, const std::string& data_dir, const std::string& feed, std::string public_key)
    : Updater(std::move(current), std::nullopt, utf8_of(path_from_utf8(data_dir) / path_from_utf8(UPDATES_FOLDER)),
              feed, std::move(public_key)) {}

Updater::Updater(std::string current, std::optional<OwnFolder> data, std::string dir, const std::string& feed,
                 std::string public_key)
    : current_(std::move(current)),
      data_(std::move(data)),
      dir_(std::move(dir)),
      feed_(feed.substr(0, feed.find_last_not_of('/') + 1)),
      public_key_(std::move(public_key)) {
    state_.current = current_;
    state_.status = "не проверялось";
}

Json Updater::state() const {
    std::lock_guard g(state_mu_);
    return state_json(state_, manifest_);
}

UpdateState Updater::shown_state() const {
    std::lock_guard g(state_mu_);
    return state_;
}

void Updater::set_status(std::string status) {
    std::lock_guard g(state_mu_);
    state_.status = std::move(status);
}

Json Updater::check() {
    std::lock_guard hold(lock_);
    std::string message;
    try {
        const std::string bytes = _get(feed_ + "/manifest.json", std::chrono::seconds(30), MANIFEST_MAX);
        const std::string signature =
            strip(ascii(_get(feed_ + "/manifest.sig", std::chrono::seconds(30), SIGNATURE_MAX), "manifest.sig"));
        // Nothing of the manifest is read before its signature holds.
        if (!ed25519::проверить_hex(public_key_, bytes, signature))
            throw RuntimeError("подпись манифеста не сходится — обновление отклонено");
        Json m = json_parse(bytes);
        if (!m.is_object()) throw ValidationError("манифест — не объект JSON");
        const std::string file = m.contains("file") ? json_text(m["file"]) : "";
        const std::optional<std::vector<std::string>> groups =
            file_re().full_match(file) ? file_re().find(file) : std::nullopt;
        const bool same_version =
            groups && m.contains("version") && m["version"].is_string() && m["version"] == (*groups)[1];
        if (!m.contains("product") || m["product"] != PRODUCT || !same_version)
            throw RuntimeError("манифест не от Kestrelink");

        const std::string version = m["version"].get<std::string>();
        const bool newer = vtuple(version) > vtuple(current_);
        Json notes = m.contains("notes") && truthy(m["notes"]) ? m["notes"] : Json("");
        std::lock_guard g(state_mu_);
        state_.latest = version;
        state_.notes = std::move(notes);
        state_.error.reset();
        manifest_ = std::move(m);
        state_.checked = now_text();
        state_.status = newer ? "доступна версия " + version : std::string("установлена последняя версия");
        state_.available = newer;
        return state_json(state_, manifest_);
    } catch (const HttpStatusError& e) {
        message = e.status == 404 ? "на полке пока нет выпусков Kestrelink" : e.what();
    } catch (const std::exception& e) {
        message = e.what();
    }
    std::lock_guard g(state_mu_);
    // The feed's words (its reason phrase, what its server sent) lie outside the signed manifest:
    // the state keeps them escaped on one line, so no view of it shows them raw.
    state_.error = one_line(message);
    state_.checked = now_text();
    state_.status = "не удалось проверить";
    state_.available = false;
    return state_json(state_, manifest_);
}

std::optional<MeasuredFile> Updater::verified_file(const FilePlace& path, const Json& manifest) const {
    const long long size = field_size(manifest);
    const std::string sha = manifest_text(manifest, "sha256");
    // Measured and hashed through one open of the updater's own file: the name may lead elsewhere
    // by now, and whatever else stands there (a link, a pipe, another's file) is no installer.
    std::optional<MeasuredFile> download = open_own_measured(path);
    if (!download || size < 0 || download->size != static_cast<unsigned long long>(size)) return std::nullopt;
    if (sha_of(download->file.get(), path.subject()) != sha) return std::nullopt;
    return download;
}

bool Updater::verified(const FilePlace& path, const Json& manifest) const {
    return verified_file(path, manifest).has_value();
}

bool Updater::verified(const std::string& path) const {
    Json m;
    {
        std::lock_guard g(state_mu_);
        m = manifest_;
    }
    return m.is_object() && verified(FilePlace::of_path(path), m);
}

std::string Updater::download() {
    Json m;
    {
        std::lock_guard g(state_mu_);
        m = manifest_;
    }
    return download_of(m).path;
}

// The updates folder as this program's own: made so, or made anew when someone else made it or
// may change it (theirs, a link included, is moved aside and never used), before anything is
// read, written, removed or started there.
platform::FolderHandle Updater::own_dir() const {
    platform::MovedAsideWarning moved;
    if (data_) return FolderHandle::of(*data_).own_folder(UPDATES_FOLDER, platform::NotOwn::move_aside, &moved.list);
    return platform::FolderHandle::own(dir_, platform::NotOwn::move_aside, &moved.list);
}

// What earlier versions of the updater wrote straight into the updates folder: installers, their
// unfinished ".part" files and the log of an installer they started.
bool Updater::written_here(const std::string& name) {
    const std::string stem = name.ends_with(".part") ? name.substr(0, name.size() - 5) : name;
    return name == INSTALL_LOG || file_re().full_match(stem);
}

// Whether `folder` holds the verified installer `file` and nothing else: what lies beside a
// program is loaded with it (a DLL of a name it asks for), with the installer's full rights.
std::optional<MeasuredFile> Updater::holds_only(const FolderHandle& folder, const std::string& file,
                                                const Json& m) const {
    // The installer is measured and hashed through this handle, never the folder's name.
    if (folder.names() != std::vector<std::string>{file} || !folder.own_file(file)) return std::nullopt;
    return verified_file(folder.files().place(file), m);
}

std::optional<Updater::Download> Updater::earlier_download(const FolderHandle& dir, const std::string& file,
                                                           const Json& m) const {
    for (const std::string& name : dir.names()) {
        std::optional<FolderHandle> folder = earlier_folder(dir, name);
        if (!folder || !holds_only(*folder, file, m)) continue;
        std::string path = path_in(*folder, file);
        return Download{std::move(*folder), std::move(path)};
    }
    return std::nullopt;
}

Updater::Download Updater::fetch(const FolderHandle& dir, const std::string& file, const Json& m) {
    set_status("скачиваю " + json_text(m.value("version", Json(""))) + "…");
    const long long size = field_size(m);
    manifest_text(m, "sha256");
    std::string name;
    std::exception_ptr failed;
    {
        FolderHandle folder = new_download_folder(dir);
        name = folder.name();
        try {
            // The download, its ".part" and their rename go through this handle, never the
            // folder's name, while they are made.
            const FilePlace path = folder.files().place(file);
            const FilePlace part = path.with_suffix(".part");
            HttpRequest r = feed_request(feed_ + "/" + file, INSTALLER_TIMEOUT,
                                         size < 0 ? 0 : static_cast<size_t>(size), INSTALLER_DEADLINE);
            try {
                get_to_new_file(platform::http_client(), r, part);
            } catch (const HttpTooLargeError&) {
                throw RuntimeError(MISMATCH);
            }
            if (!verified(part, m)) throw RuntimeError(MISMATCH);
            move_into_place(part, path);
            return Download{std::move(folder), path.subject()};
        } catch (...) {
            failed = std::current_exception();
        }
    }
    // Nothing of a failed download stays. Its folder's handle is closed first: on Windows a folder
    // that is still open is only marked for removal.
    try {
        dir.remove_tree(name);
    } catch (const OsError&) {
    }
    std::rethrow_exception(failed);
}

// Removes what the updater wrote into the updates folder earlier, except the download folder
// `kept`: its other download folders and what earlier versions left there; nothing else, whoever
// made it. A removal that fails (a file in use) is tried again at the next download.
void Updater::clean(const FolderHandle& dir, const std::string& kept) {
    for (const std::string& name : dir.names()) {
        if (name == kept) continue;
        // The folder's handle is closed before its removal, as above.
        const bool ours =
            download_name(name) ? earlier_folder(dir, name).has_value() : written_here(name) && dir.own_file(name);
        if (!ours) continue;
        try {
            dir.remove_tree(name);
        } catch (const OsError&) {
        }
    }
}

Updater::Download Updater::download_of(const Json& m) {
    if (!m.is_object()) throw RuntimeError("сначала проверьте обновления");
    // Two downloads on one updater at once would fetch twice, and the clean-up of one would take
    // the other's folder away; the second waits and then finds the verified installer in place.
    std::lock_guard one_writer(download_lock_);
    const FolderHandle dir = own_dir();
    const std::string file = manifest_text(m, "file");
    std::optional<Download> got = earlier_download(dir, file, m);
    if (!got) got.emplace(fetch(dir, file, m));
    clean(dir, got->folder.name());
    return std::move(*got);
}

void Updater::install(std::function<void()> on_exit) {
    {
        std::lock_guard g(state_mu_);
        if (state_.installing) return;
        state_.installing = true;
    }
    try {
        Json m;
        {
            std::lock_guard g(state_mu_);
            m = manifest_;
        }
        const Download got = download_of(m);
        // Checked again right before the start: the file may have changed since it was verified,
        // and nothing may have come to lie beside it. What starts is the very file checked, open
        // since, never what its name leads to by then.
        const std::optional<MeasuredFile> installer = holds_only(got.folder, manifest_text(m, "file"), m);
        if (!installer) throw RuntimeError(MISMATCH);
        set_status("устанавливаю " + json_text(m.value("version", Json(""))) + "…");
        log_info("Обновление: запускаю установщик {}", got.path);
        // The installer writes its log with its full rights: into the folder that nobody else
        // could put anything into, a link at the name included, reached through the folder held.
        platform::DetachOptions start;
        start.program = system_handle_of(installer->file.get());
        start.folder = got.folder.system_handle();
        platform::processes().start_detached({got.path, "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                              "/autoupdate=1", "/LOG=" + got.folder.child_path(INSTALL_LOG)},
                                             start);
        if (on_exit) {
            // A daemon: it touches only its own copy of the callable and the clock.
            start_daemon("update-exit", [on_exit = std::move(on_exit)] {
                try {
                    std::this_thread::sleep_for(clock().scaled(EXIT_DELAY));
                    on_exit();
                } catch (const std::exception& e) {
                    log_error("Обновление: {}", e.what());
                } catch (...) {
                    log_error("Обновление: неизвестная ошибка");
                }
            });
        }
    } catch (const std::exception& e) {
        const std::string text = one_line(e.what());
        {
            std::lock_guard g(state_mu_);
            state_.installing = false;
            state_.error = text;
            state_.status = "обновление не удалось";
        }
        log_error("Обновление не удалось: {}", text);
    }
}

}  // namespace kestrelink
