/*
 * Loads and saves the window's settings record. Loading reads and parses the file before taking
 * the lock, then swaps in the record together with the note of a failed read; saving consults that
 * note before it replaces the file.
 */
#include "common/gui_settings.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"

namespace kestrelink {

void load_gui_settings(GuiSettings& gui) {
    Json loaded = Json::object();
    UnreadableFile unread;
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling link counts as present and its
    // failed read is noted. Only a path that is truly absent skips the reading.
    if (std::filesystem::symlink_status(path_from_utf8(gui.path()), ec).type() !=
        std::filesystem::file_type::not_found) {
        try {
            Json parsed = json_parse(read_file(gui.path()), true);
            if (!parsed.is_object()) throw ValidationError("в файле не объект JSON");
            loaded = std::move(parsed);
        } catch (const std::exception&) {
            unread.note(FilePlace::of_path(gui.path()), std::current_exception());
        }
    }
    std::lock_guard guard(gui.mu_);
    gui.data_ = std::move(loaded);
    gui.unread_ = std::move(unread);
}

void save_gui_settings(GuiSettings& gui) {
    make_parent_folder(gui.path());
    std::lock_guard guard(gui.mu_);
    // This must precede the write: if it throws, the file on disk stays as it is.
    gui.unread_.before_replacing(FilePlace::of_path(gui.path()));
    write_file_atomic(gui.path(), json_dump(gui.data_, {.indent = 1, .crlf = true}), {.owner_only = true});
}

}  // namespace kestrelink
