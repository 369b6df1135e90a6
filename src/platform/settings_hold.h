#pragma once
// Which role of the program may change the data folder's settings. The service keeps them in
// memory for its whole run and writes them whole at each change, so whatever a command wrote into
// config.json beside it (--apply-setup) the service's next save would undo. So the service holds
// the settings for its run, and a command changes them only while no service holds them; a service
// that starts meanwhile waits until the command is done, and reads what it wrote.
//
// The hold is a lock on a file of the data folder that nobody but the program's own may open
// (Linux: owner this process's user, mode 0600; Windows: SYSTEM and the administrators alone, or
// this process's user where it is none), so that no other user can take it, fake it or keep a role
// waiting on it; the system lets go of it when the process ends, however it ends. Two marks in it:
// the settings, which the service holds alone and commands share, and the service's own, by which a
// second start of the service sees at once that one runs and goes on without waiting (its panel's
// port then ends it, as it always did).
//
//   const SettingsHold hold = SettingsHold::service(data, CONFIG_LOCK_FILE);  // for the whole run
//   std::optional<SettingsHold> h = SettingsHold::command(data, CONFIG_LOCK_FILE);
//   if (!h) → a service holds the settings: change nothing
//
// Both throw OsError naming the path when the file cannot be made or opened, and when what stands
// at its name is not the program's own (util/file_open.h refuse_foreign_file).
#include <chrono>
#include <optional>
#include <string>

#include "platform/native_handle.h"
#include "util/own_folder.h"

namespace kestrelink::platform {

class SettingsHold {
public:
    // The service's hold: waits up to `longest` for the commands that change the settings now,
    // and goes on after that without the settings' mark (a command that hangs keeps no service
    // from starting); none of that when another service holds its mark already.
    // The file is `name` in the folder object `folder`, the data folder the role holds.
    static SettingsHold service(const OwnFolder& folder, const std::string& name,
                                std::chrono::milliseconds longest = std::chrono::seconds(20));
    // A command's hold, shared with other commands; none when a service holds the settings
    // (running, or starting and waiting for commands to end), at once, without waiting.
    static std::optional<SettingsHold> command(const OwnFolder& folder, const std::string& name);

    SettingsHold(SettingsHold&& o) noexcept;
    SettingsHold& operator=(SettingsHold&&) = delete;
    SettingsHold(const SettingsHold&) = delete;
    ~SettingsHold();

    // Whether this hold has the settings' mark (a service that waited in vain has not).
    bool holds_settings() const noexcept { return settings_; }

private:
    SettingsHold(native_handle file, bool settings) noexcept : file_(file), settings_(settings) {}
    // One per system: the file opened (made when missing) and judged, the program's own; a lock on
    // its byte `mark`, exclusive or shared, taken without waiting (false when another holds one
    // that stands against it; OsError for any other failure); the file closed.
    static native_handle open_file(const OwnFolder& folder, const std::string& name);
    static bool try_lock(native_handle file, unsigned mark, bool exclusive, const std::string& path);
    static void close_file(native_handle file) noexcept;
    native_handle file_;
    bool settings_;
};

}  // namespace kestrelink::platform
