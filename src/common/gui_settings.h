#pragma once
// The window's per-user settings record (окно.json): extra scan targets, connected drives and
// the client key. The window thread and worker threads share one record, so every read, every
// change and the writing of a save happen under one lock, and the record is reached only inside
// a call that holds it:
//
//   GuiSettings gui;                 // GUI_SETTINGS(), an empty record
//   load_gui_settings(gui);          // the file's object, or {} when it cannot be read
//   gui.with([&](Json& d) { d["scan_extra"] = text; });
//   const bool any = gui.with([](const Json& d) { return d.contains("mounts"); });
//   save_gui_settings(gui);          // OsError when the file cannot be written
//
// No reference into the record leaves the lock: a callable that returns one does not compile.
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "common/constants.h"
#include "util/json.h"
#include "util/unreadable_file.h"

namespace kestrelink {

class GuiSettings {
public:
    // An empty record ({}) kept in the file at `path`.
    explicit GuiSettings(std::string path = GUI_SETTINGS()) : path_(std::move(path)) {}
    GuiSettings(const GuiSettings&) = delete;
    GuiSettings& operator=(const GuiSettings&) = delete;

    const std::string& path() const { return path_; }

    // Runs `fn` with the record under the lock and answers what it answers (never a reference).
    template <typename F>
    auto with(F&& fn) {
        using R = std::invoke_result_t<F, Json&>;
        static_assert(!std::is_reference_v<R>, "a reference into the record must not outlive the lock");
        std::lock_guard guard(mu_);
        return std::forward<F>(fn)(data_);
    }

    // A copy of the whole record.
    Json copy() {
        return with([](const Json& d) { return d; });
    }

private:
    friend void load_gui_settings(GuiSettings& gui);
    friend void save_gui_settings(GuiSettings& gui);

    std::string path_;
    std::mutex mu_;
    Json data_ = Json::object();
    UnreadableFile unread_;  // guarded by mu_
};

// Replaces the record with the file's object. A missing file gives {}; so does one that does not
// read: one that is not UTF-8 JSON holding an object (a byte-order mark is fine) is copied whole
// to <file>.bad, since the next save would otherwise destroy the client key and the drives in
// it; one the system refused to read (held, locked) is never replaced (util/unreadable_file.h).
// Nothing is logged or shown, and nothing throws.
void load_gui_settings(GuiSettings& gui);

// Writes the whole record, indented by one blank with CR LF line ends, without a byte-order mark;
// creates the folder first. The file is replaced in one rename from a temporary of its own (two
// windows may save at once) and only its owner may read it (it holds the client key). The lock
// is held across the writing, so a save never sees a half-made change. Throws OsError, also when
// the file did not read and may not be replaced yet (the refused read's error, or why its copy
// cannot be made); the record keeps its changes, and the next successful save writes them.
void save_gui_settings(GuiSettings& gui);

}  // namespace kestrelink
