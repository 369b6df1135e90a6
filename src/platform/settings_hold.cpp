#include "platform/settings_hold.h"

#include <thread>
#include <utility>

namespace kestrelink::platform {

namespace {

// The marks: bytes of the file, locked beyond its end (it stays empty).
constexpr unsigned SETTINGS = 0;
constexpr unsigned SERVICE = 1;
constexpr auto RETRY = std::chrono::milliseconds(5);

}  // namespace

SettingsHold SettingsHold::service(const OwnFolder& folder, const std::string& name,
                                   std::chrono::milliseconds longest) {
    const std::string path = folder.path_of(name);
    SettingsHold hold(open_file(folder, name), false);
    // Another service runs on this folder: it is not waited for.
    if (!try_lock(hold.file_, SERVICE, true, path)) return hold;
    const auto give_up = std::chrono::steady_clock::now() + longest;
    while (!(hold.settings_ = try_lock(hold.file_, SETTINGS, true, path)) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(RETRY);
    return hold;
}

std::optional<SettingsHold> SettingsHold::command(const OwnFolder& folder, const std::string& name) {
    const std::string path = folder.path_of(name);
    SettingsHold hold(open_file(folder, name), true);
    if (!try_lock(hold.file_, SETTINGS, false, path)) return std::nullopt;
    return hold;
}

SettingsHold::SettingsHold(SettingsHold&& o) noexcept
    : file_(std::exchange(o.file_, NO_NATIVE_HANDLE)), settings_(o.settings_) {}

SettingsHold::~SettingsHold() {
    // Closing the file ends its locks.
    if (file_ != NO_NATIVE_HANDLE) close_file(file_);
}

}  // namespace kestrelink::platform
